#pragma once

// Helpers of the tests that run the real `ondrel` binary: a per-user folder (under a TempDir
// home) remembering one storage of generated tones, the player started and stopped, and the
// command-line tools (playerctl, xdotool) that drive and read it. Needs ONDREL_BINARY_DIR.
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ondrel::test {

// Runs a tool and gives its trimmed standard output; empty when it takes over 5 seconds.
inline QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// playerctl for the player's MPRIS name.
inline QString playerctl(const QStringList &args)
{
    return runTool(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("ondrel")} + args);
}

// An mp3 of a mono sine tone titled `title` (made by AudioFixtures); true when it was written.
inline bool writeTone(const QString &file, const QString &title, double hz, int seconds)
{
    try {
        AudioFixtures(QFileInfo(file).absolutePath()).makeTone(file, seconds, {title, std::nullopt}, {}, {hz, 1});
        return true;
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
        return false;
    }
}

inline void writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

// The per-user app_settings.json of `home`, remembering `storage` (named "music") as the last one.
inline void rememberStorage(const TempDir &home, const QString &storage, const QString &storageId)
{
    const QString settings = home.file(QStringLiteral("data/Ondrel/Ondrel/ondrel"));
    QDir().mkpath(settings);
    const QJsonObject info{{QStringLiteral("id"), storageId},
                           {QStringLiteral("path"), storage},
                           {QStringLiteral("name"), QStringLiteral("music")},
                           {QStringLiteral("isInternal"), false},
                           {QStringLiteral("linkedVaultId"), QJsonValue::Null}};
    writeJson(
        settings + QStringLiteral("/app_settings.json"),
        QJsonObject{{QStringLiteral("lastStoragePath"), storage}, {QStringLiteral("storages"), QJsonArray{info}}});
}

// Points the player of `home` at a closed port of this computer (unless a test chose a service), so
// its update check and first-open report never leave the machine.
inline void keepPlayerOffTheNetwork(const TempDir &home)
{
    const QString settings = home.file(QStringLiteral("data/Ondrel/Ondrel/ondrel"));
    const QString file = settings + QStringLiteral("/service_settings.json");
    if (QFile::exists(file))
        return;
    QDir().mkpath(settings);
    writeJson(file, QJsonObject{{QStringLiteral("baseUrl"), QStringLiteral("http://127.0.0.1:9")},
                                {QStringLiteral("webUrl"), QStringLiteral("http://127.0.0.1:9")}});
}

// Starts the built `ondrel` with `home` as its home and XDG folders; true once it has started.
// With `loggingRules` (QT_LOGGING_RULES), its standard error is kept for the caller to read.
inline bool startPlayer(QProcess &player, const TempDir &home, const QString &loggingRules = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.file(QStringLiteral("cache")));
    player.setProcessEnvironment(env);
    if (!loggingRules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    player.setProcessChannelMode(loggingRules.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    keepPlayerOffTheNetwork(home);
    player.start(QStringLiteral(ONDREL_BINARY_DIR "/ondrel"), {});
    return player.waitForStarted(5000);
}

// The X window id of the player's window once it is shown (15 seconds at most); empty if never.
inline QString waitForPlayerWindow()
{
    QString id;
    waitUntil(
        [&] {
            id = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                     QStringLiteral("^Ondrel$")})
                     .section(QLatin1Char('\n'), 0, 0);
            return !id.isEmpty();
        },
        15000);
    return id;
}

// Terminates the player, killing it after 5 seconds.
inline void stopPlayer(QProcess &player)
{
    if (player.state() == QProcess::NotRunning)
        return;
    player.terminate();
    if (!player.waitForFinished(5000))
        player.kill();
    player.waitForFinished(2000);
}

} // namespace ondrel::test
