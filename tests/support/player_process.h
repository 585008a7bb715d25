#pragma once

// Helpers of the tests that run the real `ondrel` binary: a per-user folder (under a TempDir
// home) remembering one storage of generated tones, the player started and stopped, and the
// command-line tools (playerctl, xdotool) that drive and read it. Needs ONDREL_BINARY_DIR.
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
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

// An mp3 of a mono sine tone titled `title`; true when ffmpeg wrote it.
inline bool writeTone(const QString &file, const QString &title, double hz, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(seconds), QStringLiteral("-ac"),
                  QStringLiteral("1"), QStringLiteral("-metadata"), QStringLiteral("title=") + title, file});
    return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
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

// Starts the built `ondrel` with `home` as its home and XDG folders; true once it has started.
inline bool startPlayer(QProcess &player, const TempDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.file(QStringLiteral("cache")));
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(ONDREL_BINARY_DIR "/ondrel"), {});
    return player.waitForStarted(5000);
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
