// The real player driven from the keyboard: `ondrel` runs under Xvfb with a private session
// bus and PulseAudio (tests/run_with.sh pulse) on a storage of three generated tones
// remembered in app_settings.json. xdotool types real key events into its window (letters go
// to the search, Control+J/K move the focus, Control+Space plays, Space toggles); playerctl
// reads the effect through MPRIS.
#include "support/player_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ondrel::test {
namespace {

QString title() { return playerctl({u"metadata"_s, u"title"_s}); }
QString status() { return playerctl({u"status"_s}); }
void keys(const QStringList &names)
{
    for (const QString &k : names) {
        runTool(u"xdotool"_s, {u"key"_s, k});
        QTest::qWait(120);
    }
}

class HomeKeysTest : public ::testing::Test
{
protected:
    TempDir home;
    QString storage = home.file(u"music"_s);
    QProcess player;

    ~HomeKeysTest() override { stopPlayer(player); }

    void SetUp() override
    {
        for (const char *tool : {"xdotool", "playerctl", "ffmpeg"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        QDir().mkpath(storage);
        const QStringList titles{u"alpha"_s, u"bravo"_s, u"charlie"_s};
        for (int i = 0; i < titles.size(); ++i)
            ASSERT_TRUE(writeTone(QDir(storage).filePath(titles[i] + u".mp3"_s), titles[i], 300 + 200 * i, 20));
        rememberStorage(home, storage, u"e2e-home"_s);
    }

    void start()
    {
        ASSERT_TRUE(startPlayer(player, home));
        QString window;
        ASSERT_TRUE(waitUntil(
            [&] {
                window = runTool(u"xdotool"_s, {u"search"_s, u"--name"_s, u"^Ondrel$"_s}).section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            15000));
        // The library is scanned and the three tracks are on the media bus.
        ASSERT_TRUE(waitUntil([] { return !status().isEmpty(); }, 15000));
        QTest::qWait(1500);
        runTool(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window});
        QTest::qWait(300);
    }
};

TEST_F(HomeKeysTest, TypingSearchesFocusKeysPlayAndSpaceToggles)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;

    // Letters with nothing focused go to the search; Control+Space plays the focused result.
    runTool(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"80"_s, u"bravo"_s});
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
    EXPECT_TRUE(waitUntil(
        [&] {
            first = title();
            return !first.isEmpty() && status() == u"Playing"_s;
        },
        5000));
    QTest::qWait(500);
    first = title();
    keys({u"ctrl+j"_s, u"ctrl+space"_s});
    QString second;
    EXPECT_TRUE(waitUntil(
        [&] {
            second = title();
            return second != first && status() == u"Playing"_s;
        },
        8000))
        << "first " << qPrintable(first) << ", then " << qPrintable(second);
    keys({u"ctrl+k"_s, u"ctrl+space"_s});
    EXPECT_TRUE(waitUntil([&] { return title() == first; }, 8000)) << qPrintable(title());
}

} // namespace
} // namespace ondrel::test
