/*
 * Asks the desktop portal over D-Bus for a folder and turns to another picker when the portal
 * cannot serve the request. pickDirectory() finds a start folder on a worker thread, then
 * askPortal() checks the portal's version, subscribes to the Response signal, sends OpenFile and
 * waits. Its result is a nested optional: an empty outer one sends control to the fallback, an
 * empty inner one means that no folder was chosen. The coroutines use members after suspending, so
 * the picker must outlive its tasks.
 */
#include "portal_folder_picker.h"

#include "platform/folder_listing.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace ondrel::platform {
namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kFileChooser = u"org.freedesktop.portal.FileChooser"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;

// Receives the portal's Response signal of one request (QtDBus connects signals to slots
// by name only).
class PortalResponse : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    // Passes the slot call on as a signal, which is what qCoro() can await.
    void onResponse(uint code, const QVariantMap &results) { Q_EMIT received(code, results); }
Q_SIGNALS:
    void received(uint code, const QVariantMap &results);
};

// The object path of a request made with `token`, as the portal names it.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // Drops the leading colon and replaces dots, which object paths do not allow: ":1.42" becomes
    // "1_42", and the path ends in "/request/1_42/" plus the token.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return kPath + u"/request/"_s + sender + u'/' + token;
}

QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message)
{
    // The watcher lives in the coroutine's frame, so it survives the suspension until the reply is
    // there.
    QDBusPendingCallWatcher watcher(bus.asyncCall(message));
    auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_await std::move(finished);
    co_return watcher.reply();
}

} // namespace

PortalFolderPicker::PortalFolderPicker(FolderPicker &fallback, std::function<QString()> title, QDBusConnection bus)
    : m_fallback(fallback), m_title(std::move(title)), m_bus(std::move(bus))
{}

std::optional<QString> PortalFolderPicker::pathFromUris(const QStringList &uris)
{
    for (const QString &uri : uris) {
        // The first local file wins; URIs of other schemes are skipped.
        const QUrl url(uri);
        if (url.isLocalFile())
            return QDir::toNativeSeparators(QDir::cleanPath(url.toLocalFile()));
    }
    return std::nullopt;
}

QCoro::Task<bool> PortalFolderPicker::portalServes(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.interface())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kFileChooser << u"version"_s;
    const QDBusMessage reply = co_await callAsync(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    // Properties.Get wraps its value in a variant, hence the unwrapping. A reply of another type
    // ends up as 0 and counts as too old.
    const uint version = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    co_return version >= 3; // "directory" is known from version 3 on
}

QCoro::Task<std::optional<std::optional<QString>>> PortalFolderPicker::askPortal(QString startFolder)
{
    const bool serves = co_await portalServes(m_bus);
    if (!serves)
        co_return std::nullopt;

    // Id128 writes 32 hex digits without dashes or braces, which keeps the token valid as an
    // object path element.
    const QString token = u"ondrel"_s + QUuid::createUuid().toString(QUuid::Id128);
    PortalResponse response;
    QString handle = requestPath(m_bus, token);
    // Subscribed before the call, so that an answer given at once is not missed.
    m_bus.connect(kService, handle, kRequest, u"Response"_s, &response, SLOT(onResponse(uint, QVariantMap)));
    auto answered = qCoro(&response, &PortalResponse::received);

    QVariantMap options{{u"handle_token"_s, token}, {u"modal"_s, true}, {u"directory"_s, true}};
    if (!startFolder.isEmpty())
        options.insert(u"current_folder"_s, QFile::encodeName(startFolder) + '\0');
    QDBusMessage open = QDBusMessage::createMethodCall(kService, kPath, kFileChooser, u"OpenFile"_s);
    // The title function runs for each request, so its text can differ from one dialog to the
    // next; an unset function gives an empty title.
    open << QString() << (m_title ? m_title() : QString()) << options;
    const QDBusMessage reply = co_await callAsync(m_bus, open);
    // No dialog came up, so the empty outer optional lets the fallback picker run.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_bus.disconnect(kService, handle, kRequest, u"Response"_s, &response, SLOT(onResponse(uint, QVariantMap)));
        co_return std::nullopt;
    }
    const QString returned = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!returned.isEmpty() && returned != handle) { // portals before 0.9 choose their own path
        m_bus.disconnect(kService, handle, kRequest, u"Response"_s, &response, SLOT(onResponse(uint, QVariantMap)));
        // The handle is updated along with the subscription, so that the final disconnect names
        // the right path.
        handle = returned;
        m_bus.connect(kService, handle, kRequest, u"Response"_s, &response, SLOT(onResponse(uint, QVariantMap)));
    }
    const auto [code, results] = co_await std::move(answered);
    m_bus.disconnect(kService, handle, kRequest, u"Response"_s, &response, SLOT(onResponse(uint, QVariantMap)));
    // The outer optional is filled here, so a cancelled dialog does not open the fallback picker
    // as a second one.
    if (code != 0) // 1: cancelled by the user, 2: ended otherwise
        co_return std::optional<QString>{};
    co_return std::optional<QString>{pathFromUris(results.value(u"uris"_s).toStringList())};
}

QCoro::Task<std::optional<QString>> PortalFolderPicker::pickDirectory(const QStringList &startCandidates)
{
    // The list is copied into the lambda because it runs on a pool thread; looking at folders
    // there keeps a slow drive from blocking the caller. The parameter itself is a reference read
    // again for the fallback, so the caller's list must live until the task is done.
    auto resolve = [startCandidates] { return listFirstExistingFolder(startCandidates).path; };
    QFuture<QString> resolving = QtConcurrent::run(resolve);
    const QString start = co_await resolving;
    std::optional<std::optional<QString>> answer = co_await askPortal(start);
    if (answer)
        co_return *answer;
    co_return co_await m_fallback.pickDirectory(startCandidates);
}

} // namespace ondrel::platform

#include "portal_folder_picker.moc"
