#pragma once

// A player installation for the settings screen against the real sync service (the sync
// tests' SyncDevice), with the screen's view-model built from its container, and a device that
// has uploaded songs to a vault.
#include "screens/sync/sync_settings_view_model.h"
#include "sync_controller/sync_device_helpers.h"

#include "platform/url_launcher.h"
#include "services/settings/settings_folder.h"
#include "services/sync/sync_api_client.h"
#include "support/audio_fixtures.h"

#include <QFileInfo>

#include <memory>

namespace ondrel::test {

inline const QString kAccount = QStringLiteral("listener@example.com");
inline const QString kMasterPassword = QStringLiteral("correct horse battery staple");

// Answers every address with a scripted result and remembers what it was asked to open.
class ScriptedUrlLauncher final : public platform::UrlLauncher
{
public:
    bool answer = true;
    QList<QUrl> opened;
    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        co_return answer;
    }
};

struct ScreenDevice : SyncDevice
{
    std::shared_ptr<ScriptedUrlLauncher> launcher = std::make_shared<ScriptedUrlLauncher>();

    explicit ScreenDevice(const servertest::ServerProcess &server) : SyncDevice(server)
    {
        container->overrideWithFactory(state::urlLauncherProvider,
                                       [l = launcher](state::ProviderContainer &) { return l; });
    }

    screens::SyncSettingsViewModel::Dependencies deps()
    {
        return screens::SyncSettingsViewModel::Dependencies::from(*container);
    }

    std::unique_ptr<screens::SyncSettingsViewModel> viewModel()
    {
        return std::make_unique<screens::SyncSettingsViewModel>(deps());
    }
};

// Selects the device's music folder without a sync controller (so that a later link starts no
// round by itself) and waits for its first scan (the library's timer runs from then on).
inline void selectFolderWithoutSync(SyncDevice &device)
{
    const models::StorageInfo info{QUuid::createUuid().toString(QUuid::WithoutBraces), device.music(),
                                   QStringLiteral("music"), false, std::nullopt};
    await(device.storages().addStorage(info));
    state::LibraryController &lib = device.library();
    ASSERT_TRUE(waitUntil([&] {
        return lib.state().storage && lib.state().storage->path == device.music() && !lib.state().isScanning
               && device.clock.activeTimerCount() >= 1;
    }));
}

// Songs in a folder: name, title, artist.
struct Song
{
    QString file;
    QString title;
    QString artist;
};

inline void makeSongs(SyncDevice &device, const QList<Song> &songs)
{
    AudioFixtures audio(device.home.path());
    for (const Song &song : songs) {
        const QString path = device.musicFile(song.file);
        QDir().mkpath(QFileInfo(path).path());
        audio.makeTone(path, 1.0, {song.title, song.artist});
    }
}

// Device A: its songs, logged in, unlocked, linked to a new vault, after its first attempt
// (every file uploaded). Answers the vault.
inline services::VaultInfo uploadFromFirstDevice(SyncDevice &a, servertest::ServerProcess &server,
                                                 const QList<Song> &songs,
                                                 const QString &vaultName = QStringLiteral("Home"))
{
    makeSongs(a, songs);
    a.start(server, kAccount, kMasterPassword);
    const auto vault = await(a.vaults().createVault(vaultName));
    EXPECT_TRUE(vault.has_value());
    await(a.sync().linkStorageToVault(a.storage(), vault->id));
    EXPECT_TRUE(a.settled());
    EXPECT_EQ(a.sync().state().status, state::SyncStatus::upToDate);
    return *vault;
}

} // namespace ondrel::test
