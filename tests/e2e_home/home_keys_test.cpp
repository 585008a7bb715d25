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

#include <iostream>

using namespace Qt::StringLiterals;

namespace ondrel::test {
namespace {

QString title() { return playerctl({u"metadata"_s, u"title"_s}); }
QString status() { return playerctl({u"status"_s}); }
// Each key event is in the X server's queue when xdotool returns; the player takes them in order.
void keys(const QStringList &names)
{
    for (const QString &k : names)
        runTool(u"xdotool"_s, {u"key"_s, k});
}

class HomeKeysTest : public ::testing::Test
{
protected:
    TempDir home;
    QString storage = home.file(u"music"_s);
    QProcess player;
    QString log; // the player's debug output so far

    ~HomeKeysTest() override { stopPlayer(player); }

    void SetUp() override
    {
        for (const char *tool : {"xdotool", "playerctl", "ffmpeg"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        QDir().mkpath(storage);
        // One scan lists them in this order and numbers them so: the library, newest first,
        // shows charlie, bravo, alpha.
        const QStringList titles{u"alpha"_s, u"bravo"_s, u"charlie"_s};
        for (int i = 0; i < titles.size(); ++i)
            ASSERT_TRUE(writeTone(QDir(storage).filePath(titles[i] + u".mp3"_s), titles[i], 300 + 200 * i, 20));
        rememberStorage(home, storage, u"e2e-home"_s);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "player log:\n" << readLog().toStdString() << std::endl;
    }

    const QString &readLog()
    {
        log += QString::fromUtf8(player.readAllStandardError());
        return log;
    }

    // Waits until the player's log, from `from` on, holds `text`.
    bool logs(const QString &text, qsizetype from = 0)
    {
        return waitUntil([&] { return readLog().indexOf(text, from) >= 0; }, 15000);
    }

    void start()
    {
        ASSERT_TRUE(startPlayer(player, home, u"ondrel.search.debug=true;ondrel.library.debug=true"_s));
        const QString window = waitForPlayerWindow();
        ASSERT_FALSE(window.isEmpty()) << "the player's window never showed";
        // The library is scanned and the three tracks are on the media bus.
        ASSERT_TRUE(logs(u"Scan of 3 files"_s)) << qPrintable(log);
        ASSERT_TRUE(waitUntil([] { return !status().isEmpty(); }, 15000));
        runTool(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window});
    }

    // Control+Space plays the focused row: waits until `expected` plays.
    bool plays(const QString &expected)
    {
        keys({u"ctrl+space"_s});
        return waitUntil([&] { return title() == expected && status() == u"Playing"_s; }, 8000);
    }
};

TEST_F(HomeKeysTest, TypingSearchesFocusKeysPlayAndSpaceToggles)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;

    // Letters with nothing focused go to the search; Control+Space plays the focused result
    // once the search has answered (every prefix of "bravo" finds bravo alone).
    const qsizetype typedAt = readLog().size();
    runTool(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"80"_s, u"bravo"_s});
    ASSERT_TRUE(logs(u"Search answered: 1 tracks, 0 playlists"_s, typedAt)) << qPrintable(log.mid(typedAt));
    EXPECT_TRUE(plays(u"bravo"_s)) << qPrintable(title()) << " " << qPrintable(status());

    // Space types into the focused search field; after Escape it toggles play/pause.
    keys({u"Escape"_s, u"space"_s});
    EXPECT_TRUE(waitUntil([] { return status() == u"Paused"_s; }, 5000)) << qPrintable(status());
    keys({u"space"_s});
    EXPECT_TRUE(waitUntil([] { return status() == u"Playing"_s; }, 5000)) << qPrintable(status());

    // Control+F selects the search text; erasing it brings the whole library back, where
    // Control+Space plays the first row (bravo plays until then). The focus then walks the
    // track column with Control+J and Control+K.
    keys({u"ctrl+f"_s, u"BackSpace"_s, u"Escape"_s, u"ctrl+k"_s, u"ctrl+k"_s});
    EXPECT_TRUE(plays(u"charlie"_s)) << qPrintable(title()) << " " << qPrintable(status());
    keys({u"ctrl+j"_s});
    EXPECT_TRUE(plays(u"bravo"_s)) << qPrintable(title());
    keys({u"ctrl+k"_s});
    EXPECT_TRUE(plays(u"charlie"_s)) << qPrintable(title());
}

} // namespace
} // namespace ondrel::test
