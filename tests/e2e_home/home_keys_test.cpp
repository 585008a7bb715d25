// The real player driven from the keyboard: `ondrel` runs under Xvfb with a private session
// bus and PulseAudio (tests/run_with.sh pulse) on a storage of three generated tones
// remembered in app_settings.json. xdotool types real key events into its window (letters go
// to the search, Control+J/K move the focus, Control+Space plays, Space toggles); playerctl
// reads the effect through MPRIS.
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ondrel::test {
namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString playerctl(const QStringList &args) { return run(u"playerctl"_s, QStringList{u"-p"_s, u"ondrel"_s} + args); }
QString title() { return playerctl({u"metadata"_s, u"title"_s}); }
QString status() { return playerctl({u"status"_s}); }
void keys(const QStringList &names)
{
    for (const QString &k : names) {
        run(u"xdotool"_s, {u"key"_s, k});
        QTest::qWait(120);
    }
}

class HomeKeysTest : public ::testing::Test
{
protected:
    TempDir home;
    QString storage = home.file(u"music"_s);
    QProcess player;

    ~HomeKeysTest() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.terminate();
            if (!player.waitForFinished(5000))
                player.kill();
        }
    }

    void SetUp() override
    {
        for (const char *tool : {"xdotool", "playerctl", "ffmpeg"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        QDir().mkpath(storage);
        const QStringList titles{u"alpha"_s, u"bravo"_s, u"charlie"_s};
        for (int i = 0; i < titles.size(); ++i) {
            QProcess ffmpeg;
            ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                       u"sine=frequency=%1:duration=20"_s.arg(300 + 200 * i), u"-ac"_s, u"1"_s,
                                       u"-metadata"_s, u"title="_s + titles[i],
                                       QDir(storage).filePath(titles[i] + u".mp3"_s)});
            ASSERT_TRUE(ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0);
        }
        const QString settings = home.file(u"data/Ondrel/Ondrel/ondrel"_s);
        QDir().mkpath(settings);
        QJsonObject info{{u"id"_s, u"e2e-home"_s}, {u"path"_s, storage}, {u"name"_s, u"music"_s},
                         {u"isInternal"_s, false}, {u"linkedVaultId"_s, QJsonValue::Null}};
        QFile file(settings + u"/app_settings.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{u"lastStoragePath"_s, storage}, {u"storages"_s, QJsonArray{info}}}).toJson());
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.file(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, home.file(u"config"_s));
        env.insert(u"XDG_CACHE_HOME"_s, home.file(u"cache"_s));
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player.start(QStringLiteral(ONDREL_BINARY_DIR) + u"/ondrel"_s, {});
        ASSERT_TRUE(player.waitForStarted(5000));
        QString window;
        ASSERT_TRUE(waitUntil([&] {
            window = run(u"xdotool"_s, {u"search"_s, u"--name"_s, u"^Ondrel$"_s}).section(u'\n', 0, 0);
            return !window.isEmpty();
        }, 15000));
        // The library is scanned and the three tracks are on the media bus.
        ASSERT_TRUE(waitUntil([] { return !status().isEmpty(); }, 15000));
        QTest::qWait(1500);
        run(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window});
        QTest::qWait(300);
    }
};

TEST_F(HomeKeysTest, TypingSearchesFocusKeysPlayAndSpaceToggles)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;

    // Letters with nothing focused go to the search; Control+Space plays the focused result.
    run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"80"_s, u"bravo"_s});
    QTest::qWait(600);
    keys({u"ctrl+space"_s});
    EXPECT_TRUE(waitUntil([] { return title() == u"bravo"_s && status() == u"Playing"_s; }, 8000))
        << qPrintable(title()) << " " << qPrintable(status());

    // Space types into the focused search field; after Escape it toggles play/pause.
    keys({u"Escape"_s, u"space"_s});
    EXPECT_TRUE(waitUntil([] { return status() == u"Paused"_s; }, 5000)) << qPrintable(status());
    keys({u"space"_s});
    EXPECT_TRUE(waitUntil([] { return status() == u"Playing"_s; }, 5000)) << qPrintable(status());

    // Control+F selects the search text; erasing it brings the whole library back. The focus
    // then walks the track column with Control+J and Control+K.
    keys({u"ctrl+f"_s, u"BackSpace"_s, u"Escape"_s, u"ctrl+k"_s, u"ctrl+k"_s, u"ctrl+space"_s});
    QString first;
    EXPECT_TRUE(waitUntil([&] { first = title(); return !first.isEmpty() && status() == u"Playing"_s; }, 5000));
    QTest::qWait(500);
    first = title();
    keys({u"ctrl+j"_s, u"ctrl+space"_s});
    QString second;
    EXPECT_TRUE(waitUntil([&] { second = title(); return second != first && status() == u"Playing"_s; }, 8000))
        << "first " << qPrintable(first) << ", then " << qPrintable(second);
    keys({u"ctrl+k"_s, u"ctrl+space"_s});
    EXPECT_TRUE(waitUntil([&] { return title() == first; }, 8000)) << qPrintable(title());
}

} // namespace
} // namespace ondrel::test
