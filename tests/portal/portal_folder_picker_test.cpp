// The desktop portal's folder dialog as the player asks it, on a private session bus
// (tests/run_with.sh dbus) where this test serves a FileChooser of its own from a second
// connection, the way xdg-desktop-portal answers: OpenFile returns a request handle, and
// the choice arrives later as that request's Response signal.
#include "platform/folder_picker.h"
#include "platform/portal_folder_picker.h"
#include "support/wait.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The org.freedesktop.portal.FileChooser of the fake portal.
class FakeFileChooser : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
public:
    FakeFileChooser(QObject *parent, QDBusConnection bus) : QDBusAbstractAdaptor(parent), m_bus(bus) {}

    uint version() const { return m_version; }
    // Served on the bus as the version property; a test lowers it to look like an older portal.
    uint m_version = 3;
    // Goes out as the first argument of Response, where 0 means a choice was made and 1 that the
    // user cancelled.
    uint responseCode = 0;
    QStringList uris;
    QString lastTitle;
    QVariantMap lastOptions;
    int calls = 0;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &options,
                             const QDBusMessage &message)
    {
        Q_UNUSED(parentWindow);
        ++calls;
        lastTitle = title;
        lastOptions = options;
        // The request path holds the caller's unique bus name without its colon and with dots as
        // underscores, then the caller's token: :1.42 with token abc ends in 1_42/abc. A caller
        // can therefore work out the path beforehand and listen on it before the answer comes.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle =
            u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
        // The user answers later, after the call has returned.
        QTimer::singleShot(0, this, [this, handle] {
            QDBusMessage response =
                QDBusMessage::createSignal(handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            // The code and the list are read when the timer fires, and the list is sent even with
            // a cancel code.
            response << responseCode << QVariantMap{{u"uris"_s, uris}};
            // Sent on the serving connection, so the signal comes from the same peer that answered
            // the call.
            m_bus.send(response);
        });
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
};

// Holds the picker under test and a fake portal with its own bus connection in one process. The
// portal stays off the bus until a test calls servePortal, so a test that does not call it sees
// the case without a portal.
class PortalFolderPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, which is why it
        // asks whether the portal was served.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
    }
    void TearDown() override
    {
        if (serving) {
            portalBus.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
            portalBus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
        }
        // The connection is kept by Qt under its name, so it has to be dropped for the next test
        // to get a new one.
        QDBusConnection::disconnectFromBus(u"fake-portal"_s);
    }

    void servePortal()
    {
        // The object is exported before the name is claimed, so whoever sees the name also finds
        // the object. A failed ASSERT returns only from this method, so the calling test has to
        // check HasFatalFailure.
        ASSERT_TRUE(portalBus.registerObject(u"/org/freedesktop/portal/desktop"_s, &portalObject,
                                             QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(portalBus.registerService(u"org.freedesktop.portal.Desktop"_s));
        serving = true;
    }

    std::optional<QString> pick(const QStringList &start) { return ondrel::test::await(picker.pickDirectory(start)); }

    // The order of these members matters: the chooser needs the connection and its parent object,
    // and the picker refers to the fallback. The chooser is deleted by portalObject, its parent.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s);
    QObject portalObject;
    FakeFileChooser *chooser = new FakeFileChooser(&portalObject, portalBus);
    bool serving = false;
    ondrel::platform::ScriptedFolderPicker fallback;
    ondrel::platform::PortalFolderPicker picker{fallback, [] { return u"Choose a music folder"_s; }};
};

TEST_F(PortalFolderPickerTest, WithoutAPortalTheOwnDialogAnswers)
{
    // With no portal on the bus the request goes to the fallback, start folders unchanged.
    fallback.push(u"/srv/own"_s);
    EXPECT_EQ(pick({u"/"_s}), std::optional<QString>(u"/srv/own"_s));
    EXPECT_EQ(fallback.requests(), 1);
    EXPECT_EQ(fallback.lastStartCandidates(), QStringList{u"/"_s});
}

TEST_F(PortalFolderPickerTest, ThePortalsChoiceCancelAndTooOldAPortal)
{
    servePortal();
    if (HasFatalFailure())
        return;
    // The %20 in the answer has to come back as a space, since callers want a path and not a URL.
    chooser->uris = {u"file:///srv/music/Jazz%20Live"_s};
    EXPECT_EQ(pick({u"/nowhere"_s, u"/"_s}), std::optional<QString>(u"/srv/music/Jazz Live"_s));
    EXPECT_EQ(chooser->calls, 1);
    EXPECT_EQ(chooser->lastTitle, u"Choose a music folder");
    EXPECT_TRUE(chooser->lastOptions.value(u"directory"_s).toBool());
    // The length 2 takes in the literal's closing NUL; a plain "/" would be one byte and compare
    // unequal.
    EXPECT_EQ(chooser->lastOptions.value(u"current_folder"_s).toByteArray(), QByteArray("/", 2))
        << "the first start folder that exists, NUL-terminated";
    EXPECT_EQ(fallback.requests(), 0);

    chooser->responseCode = 1; // the user cancelled
    // The earlier folder is still in the answer's list, so nullopt shows that the code decides. A
    // cancel is an answer too: a second dialog must not follow it.
    EXPECT_EQ(pick({u"/"_s}), std::nullopt);
    EXPECT_EQ(fallback.requests(), 0);

    chooser->m_version = 2; // no folder choice yet: the own dialog answers
    fallback.push(u"/srv/own"_s);
    EXPECT_EQ(pick({u"/"_s}), std::optional<QString>(u"/srv/own"_s));
    // Still the two calls from before: a portal that is too old is not even asked.
    EXPECT_EQ(chooser->calls, 2);
}

TEST(PortalUris, FirstLocalFile)
{
    using ondrel::platform::PortalFolderPicker;
    // The web address is passed over. In the file URL, %C3%A9 is the UTF-8 form of é, and the
    // closing slash is removed.
    EXPECT_EQ(PortalFolderPicker::pathFromUris({u"https://example.org/x"_s, u"file:///a/b%C3%A9/"_s}),
              std::optional<QString>(u"/a/bé"_s));
    EXPECT_EQ(PortalFolderPicker::pathFromUris({}), std::nullopt);
}

} // namespace

#include "portal_folder_picker_test.moc"
