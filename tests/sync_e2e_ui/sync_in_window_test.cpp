// Sync as a new user meets it in the window: the real `ondrel` runs under Xvfb with a private
// session bus, PulseAudio null sink and unlocked keyring (tests/run_with.sh pulse-keyring), on a
// storage of two generated tones, against the real `ondrel-server` on loopback. xdotool clicks
// and types as a person does; where to click comes from the window's accessibility tree (the
// names a screen reader reads), never from fixed pixel positions. The user opens the drawer and
// the sync settings, points the player at the local service, signs in with the code from the
// service's mailbox, sets the master password, creates and links a server storage and syncs. A
// second device, `ondrel-cli` with its own per-user folder, links an empty folder and receives
// the library; a track it adds then appears in the player after a sync, which fetches its file.
// Once the user has deleted that file from the folder, a click on the row plays the track: the
// player fetches the file from the vault before it plays, heard through the null sink's monitor.
#include "accessible_app.h"

#include "sync_e2e/cli_device.h"

#include "l10n/app_localizations.h"
#include "support/pcm_pitch.h"
#include "support/player_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

const QString kEmail = u"new.listener@example.com"_s;
const QString kPassword = u"violet lanterns over the harbour"_s;
const QString kVaultName = u"Home Library"_s;

struct Song
{
    QString file; // relative to the storage
    QString title;
    double hz;
    int seconds;
};

// On the player from the start.
const QList<Song> kPlayerSongs{
    {u"Harbour Lights.mp3"_s, u"Harbour Lights"_s, 330.0, 3},
    {u"Morning Tide.mp3"_s, u"Morning Tide"_s, 550.0, 3},
};
// Added on the second device later; long enough to be heard while the test listens.
const Song kRemoteSong{u"Night Ferry.mp3"_s, u"Night Ferry"_s, 880.0, 30};

constexpr int kRate = 16000; // recording: mono s16le

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The share of 50 ms frames of the recording that carry a tone near `hz`.
double shareNear(const QByteArray &pcm, double hz)
{
    const std::vector<double> pitches = framePitches(pcm, kRate);
    const auto matching = std::count_if(pitches.begin(), pitches.end(),
                                        [hz](double pitch) { return pitch > 0 && std::abs(pitch - hz) < hz * 0.1; });
    return pitches.empty() ? 0.0 : double(matching) / double(pitches.size());
}

ServerProcess::Options nowOptions()
{
    ServerProcess::Options options;
    options.startTimeMs = QDateTime::currentMSecsSinceEpoch();
    return options;
}

class SyncInWindowTest : public ::testing::Test
{
protected:
    ServerProcess server{nowOptions()};
    TempDir home;
    QString storage = home.file(u"music"_s);
    QProcess player;
    QString log; // the player's log so far
    std::unique_ptr<AccessibleApp> window;
    std::unique_ptr<l10n::AppLocalizations> en = l10n::lookupAppLocalizations(u"en"_s);
    int shots = 0;

    ~SyncInWindowTest() override { stopPlayer(player); }

    void SetUp() override
    {
        for (const char *tool : {"xdotool", "playerctl", "ffmpeg", "parec", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        QDir().mkpath(storage);
        for (const Song &song : kPlayerSongs)
            ASSERT_TRUE(writeTone(QDir(storage).filePath(song.file), song.title, song.hz, song.seconds));
        rememberStorage(home, storage, u"e2e-sync-window"_s);
        // Qt shows the window's controls on the accessibility bus (as with a screen reader on).
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }

    void TearDown() override
    {
        if (HasFailure()) {
            screenshot(u"failure"_s);
            std::cerr << "player log:\n" << readLog().toStdString() << std::endl;
            if (window)
                std::cerr << "shown controls:\n" << window->dump().toStdString() << std::endl;
        }
    }

    const QString &readLog()
    {
        log += QString::fromUtf8(player.readAllStandardError());
        return log;
    }

    // The whole screen, for a person to look at: <build>/screenshots/sync_in_window_NN_name.png.
    void screenshot(const QString &name)
    {
        const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        runTool(u"import"_s, {u"-window"_s, u"root"_s,
                              u"%1/sync_in_window_%2_%3.png"_s.arg(folder).arg(++shots, 2, 10, QChar(u'0')).arg(name)});
    }

    void start()
    {
        ASSERT_TRUE(startPlayer(player, home, u"ondrel.sync.debug=true;ondrel.playback.debug=true"_s));
        const QString id = waitForPlayerWindow();
        ASSERT_FALSE(id.isEmpty()) << "the player's window never showed";
        window = std::make_unique<AccessibleApp>();
        ASSERT_TRUE(waitUntil([&] { return window->attach(player.processId()); }, 15000))
            << "the player never showed its controls on the accessibility bus";
        // Without a window manager nothing gives the shown window the keyboard: the test does.
        ASSERT_TRUE(waitUntil(
            [&] {
                runTool(u"xdotool"_s, {u"windowfocus"_s, id});
                return runTool(u"xdotool"_s, {u"getwindowfocus"_s}) == id;
            },
            10000))
            << "the window does not take the keyboard";
    }

    // Waits until a shown control of `role` reads `text`.
    std::optional<AccessibleNode> waitFor(const QString &role, const QString &text, int timeoutMs = 15000)
    {
        std::optional<AccessibleNode> node;
        waitUntil([&] { return (node = window->find(role, text)).has_value(); }, timeoutMs);
        return node;
    }

    // Waits until any shown element reads `text`.
    bool waitForText(const QString &text, int timeoutMs = 15000)
    {
        return waitUntil([&] { return window->showsText(text); }, timeoutMs);
    }

    // Clicks the middle of the control of `role` reading `text`, once it is shown;
    // a control below or above the visible part of the screen is scrolled to first, with the
    // wheel, as a person would.
    void click(const QString &role, const QString &text)
    {
        for (int scrolls = 0; scrolls < 20; ++scrolls) {
            std::optional<AccessibleNode> node;
            ASSERT_TRUE(waitUntil([&] { return (node = window->find(role, text)).has_value(); }, 15000))
                << qPrintable(role) << " \"" << qPrintable(text) << "\" is not shown";
            // Where it rests: screens, drawers and dialogs slide in.
            QRect place = window->extents(*node);
            ASSERT_TRUE(waitUntil(
                [&] {
                    QTest::qWait(100);
                    const QRect now = window->extents(*node);
                    return std::exchange(place, now) == now;
                },
                5000))
                << qPrintable(text) << " keeps moving";
            // The window's part on the screen.
            const QRect visible = window->windowExtents().intersected(screen()).adjusted(2, 2, -2, -2);
            const QPoint middle = place.center();
            if (visible.contains(middle)) {
                // (No --sync: it never returns when the pointer is already there. The X server
                // takes the move and the click in order.)
                runTool(u"xdotool"_s,
                        {u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y()), u"click"_s, u"1"_s});
                return;
            }
            const QPoint over = visible.center();
            runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(over.x()), QString::number(over.y()), u"click"_s,
                                   middle.y() > visible.bottom() ? u"5"_s : u"4"_s});
        }
        FAIL() << qPrintable(role) << " \"" << qPrintable(text) << "\" never scrolled into view";
    }

    // Clicks into a text field (found by its label) and types `text` over what it holds; once
    // more when the field does not hold it then (a click while a screen still comes in is lost).
    void typeInto(const QString &role, const QString &label, const QString &text)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(role, label);
            if (HasFatalFailure())
                return;
            runTool(u"xdotool"_s, {u"key"_s, u"ctrl+a"_s});
            runTool(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"15"_s, text});
            if (waitUntil(
                    [&] {
                        const std::optional<AccessibleNode> node = window->find(role, label);
                        const QString held = node ? window->text(*node) : QString();
                        // (A password field may give its mask characters.)
                        return held == text || held == QString(text.size(), QChar(u'•'));
                    },
                    3000))
                return;
        }
        FAIL() << "the field \"" << qPrintable(label) << "\" does not take the typed text";
    }

    QString title() { return playerctl({u"metadata"_s, u"title"_s}); }

    // The messages in the service's mailbox folder addressed to `email`.
    int mailsTo(const QString &email) const
    {
        const QDir mailbox(QString::fromStdString((server.dataDir() / "mailbox").string()));
        int count = 0;
        for (const QString &name : mailbox.entryList({u"*.eml"_s}, QDir::Files))
            count += fileBytes(mailbox.filePath(name)).contains("\r\nTo: " + email.toUtf8() + "\r\n") ? 1 : 0;
        return count;
    }

    // The X screen's rectangle.
    static QRect screen()
    {
        const QStringList size = runTool(u"xdotool"_s, {u"getdisplaygeometry"_s}).split(u' ');
        return QRect(0, 0, size.value(0).toInt(), size.value(1).toInt());
    }
};

TEST_F(SyncInWindowTest, NewUserSignsInLinksSyncsAndPlaysATrackFromAnotherDevice)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    const QString button = u"push button"_s;
    const QString field = u"text"_s;

    // The library of the two tones is listed.
    for (const Song &song : kPlayerSongs)
        ASSERT_TRUE(waitForText(song.title)) << qPrintable(song.title) << " is not listed";
    screenshot(u"home"_s);

    // The drawer, then the account and sync settings.
    click(button, en->homeSettings());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForText(en->homeAccountAndSync()));
    screenshot(u"drawer"_s);
    click({}, en->homeAccountAndSync()); // the entry's title
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(field, en->commonEmail())) << "the e-mail step is not shown";

    // The service address card points the next login at the local service.
    typeInto(field, en->syncServiceAddress(), QString::fromStdString(server.baseUrl()));
    click(button, en->syncServiceAddressSave());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForText(en->syncServiceAddressSaved()));

    // The e-mail step: the code can be asked for only once the consent box is ticked.
    typeInto(field, en->commonEmail(), kEmail);
    ASSERT_FALSE(HasFatalFailure());
    click(button, en->syncSendCode()); // not ticked yet: nothing is sent (counted below)
    ASSERT_FALSE(HasFatalFailure());
    click(u"check box"_s, en->syncSendCodeAgreementPrefix() + en->syncUserAgreement() + en->syncAgreementAnd()
                              + en->syncPrivacyPolicy() + en->syncAgreementDot());
    ASSERT_FALSE(HasFatalFailure());
    screenshot(u"email_step"_s);
    click(button, en->syncSendCode());
    ASSERT_FALSE(HasFatalFailure());

    // The code step: the code from the service's mailbox, typed and verified.
    ASSERT_TRUE(waitFor(field, en->commonOtpCode())) << "the code step is not shown";
    std::optional<std::string> code;
    ASSERT_TRUE(waitUntil([&] { return (code = server.latestMailboxCode(kEmail.toStdString())).has_value(); }, 10000))
        << "no sign-in mail";
    screenshot(u"code_step"_s);
    EXPECT_EQ(mailsTo(kEmail), 1) << "a code was asked for before the consent box was ticked";
    typeInto(field, en->commonOtpCode(), QString::fromStdString(*code));
    click(button, en->commonVerify());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(button, en->commonLogout(), 20000)) << "not logged in";

    // The master password.
    typeInto(field, en->syncMasterPassword(), kPassword);
    click(button, en->syncSetPassword());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForText(en->syncEncryptionLabel(en->e2eeOn()), 30000)) << "encryption did not unlock";
    screenshot(u"unlocked"_s);

    // A new server storage, linked to this folder at once; the first attempt uploads the library.
    click(button, en->syncCreateServerStorage());
    ASSERT_FALSE(HasFatalFailure());
    typeInto(field, en->syncStorageNameHint(), kVaultName);
    click(button, en->commonCreate());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForText(kVaultName, 20000)) << "the storage is not linked";
    const QString upToDate = en->syncStatusLabel(en->syncStatusUpToDate());
    ASSERT_TRUE(waitForText(upToDate, 30000)) << "the first attempt did not end up to date";
    click(button, en->syncNow());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForText(upToDate, 30000));
    screenshot(u"linked"_s);

    // The second device: the same account and password, an empty folder linked to the vault.
    CliDevice other(server, u"other"_s);
    server.advance(std::chrono::seconds(61)); // the service's wait before a new code to the address
    const CliResult login = other.login(kEmail);
    ASSERT_EQ(login.exitCode, 0) << login.describe();
    const CliResult unlocked = other.unlock(kPassword);
    ASSERT_EQ(unlocked.exitCode, 0) << unlocked.describe();
    const CliResult vaults = other.run({u"vaults"_s});
    ASSERT_EQ(vaults.exitCode, 0) << vaults.describe();
    ASSERT_EQ(vaults.objects().size(), 1) << vaults.describe();
    EXPECT_EQ(vaults.object().value(u"name"_s).toString(), kVaultName);
    const QString vaultId = vaults.object().value(u"id"_s).toString();
    const CliResult linked = other.run({u"link"_s, other.storage(), vaultId});
    ASSERT_EQ(linked.exitCode, 0) << linked.describe();

    // It holds the player's library: the same titles, the same bytes at the same paths.
    const CliResult listed = other.run({u"tracks"_s, other.storage()});
    ASSERT_EQ(listed.exitCode, 0) << listed.describe();
    std::map<QString, QString> received; // title → path
    for (const QJsonObject &track : listed.objects())
        received[track.value(u"title"_s).toString()] = track.value(u"path"_s).toString();
    ASSERT_EQ(received.size(), std::size_t(kPlayerSongs.size())) << listed.describe();
    for (const Song &song : kPlayerSongs) {
        SCOPED_TRACE(song.title.toStdString());
        ASSERT_EQ(received.count(song.title), 1u);
        EXPECT_EQ(received.at(song.title), song.file);
        const QByteArray original = fileBytes(QDir(storage).filePath(song.file));
        EXPECT_FALSE(original.isEmpty());
        EXPECT_TRUE(fileBytes(other.file(received.at(song.title))) == original) << "the file differs";
    }

    // A track only the other device has, sent up with its next sync.
    ASSERT_TRUE(writeTone(other.file(kRemoteSong.file), kRemoteSong.title, kRemoteSong.hz, kRemoteSong.seconds));
    const CliResult sent = other.run({u"sync"_s, other.storage()});
    ASSERT_EQ(sent.exitCode, 0) << sent.describe();
    EXPECT_EQ(sent.object().value(u"status"_s).toString(), u"upToDate"_s) << sent.describe();

    // The player syncs and lists it; the attempt also fetches its file (right after the event
    // that brought the track).
    const QString remoteFile = QDir(storage).filePath(kRemoteSong.file);
    ASSERT_FALSE(QFile::exists(remoteFile));
    click(button, en->syncNow());
    ASSERT_FALSE(HasFatalFailure());
    click(button, en->commonBack()); // to the home screen
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForText(kRemoteSong.title, 30000)) << "the other device's track is not listed";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(remoteFile); }, 30000)) << "the attempt did not fetch the file";
    screenshot(u"remote_track_listed"_s);

    // The file goes from this folder (the user deletes it); the row stays until the next scan,
    // and a click on it plays the track: the player fetches the file from the vault first.
    ASSERT_TRUE(QFile::remove(remoteFile));

    QProcess recorder;
    recorder.start(u"parec"_s, {u"-d"_s, u"ondrel_sink.monitor"_s, u"--format=s16le"_s, u"--rate=%1"_s.arg(kRate),
                                u"--channels=1"_s, u"--latency-msec=20"_s, u"--raw"_s});
    ASSERT_TRUE(recorder.waitForStarted(3000));
    QByteArray pcm;
    click(u"list item"_s, kRemoteSong.title); // its row
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(
        waitUntil([&] { return title() == kRemoteSong.title && playerctl({u"status"_s}) == u"Playing"_s; }, 20000))
        << qPrintable(title()) << " " << qPrintable(playerctl({u"status"_s}));
    // A second of the tone through the sink.
    EXPECT_TRUE(waitUntil(
        [&] {
            pcm += recorder.readAllStandardOutput();
            return shareNear(pcm, kRemoteSong.hz) * (pcm.size() / 2.0 / kRate) >= 1.0;
        },
        15000))
        << "the track is not heard: " << pcm.size() / 2 << " samples recorded";
    recorder.terminate();
    recorder.waitForFinished(3000);
    screenshot(u"remote_track_playing"_s);

    // The file is back: the other device's, decrypted into place.
    EXPECT_TRUE(fileBytes(remoteFile) == fileBytes(other.file(kRemoteSong.file))) << "the played file differs";
}

} // namespace
} // namespace ondrel::test
