#pragma once

// A player installation for the settings screen against the real sync service (the sync
// tests' SyncDevice), with the screen's view-model built from its container, and a device that
// has uploaded songs to a vault.
#include "screens/sync/sync_settings_view_model.h"
#include "sync_controller/sync_device_helpers.h"

#include "platform/url_launcher.h"
#include "services/settings/settings_folder.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/vault_repository.h"
#include "support/audio_fixtures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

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

// Every file below `folder` outside the metadata folder, relative.
inline QStringList audioFilesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        if (!relative.startsWith(QStringLiteral(".ondrel/")))
            files.append(relative);
    }
    files.sort();
    return files;
}

// A second device: logged in, unlocked, its (empty) folder linked to the vault, and the vault's
// `trackCount` tracks applied from its events without any download, as if its rounds had not
// fetched the files yet.
inline void prepareReceivingDevice(ScreenDevice &b, servertest::ServerProcess &server, const QString &vaultId,
                                   int trackCount)
{
    b.e2ee(); // follows the login from here on
    b.logIn(server, kAccount);
    ASSERT_TRUE(waitUntil([&] { return b.e2ee().state().status == state::E2eeStatus::locked; }));
    ASSERT_TRUE(await(b.e2ee().unlockWithPassword(kMasterPassword)));
    selectFolderWithoutSync(b);
    await(b.storages().linkStorageToVault(b.storage().id, vaultId));
    // The library follows the linked storage before events are applied to it.
    state::LibraryController &lib = b.library();
    ASSERT_TRUE(waitUntil([&] {
        return lib.state().storage && lib.state().storage->linkedVaultId == vaultId && !lib.state().isScanning;
    }));
    // Made after the link: only its own timer (never fired here) would start a round.
    state::SyncController &sync = b.sync();
    services::VaultRepository &vaults = b.container->read(state::vaultRepositoryProvider);
    const services::SyncResult page =
        await(vaults.sync(vaultId, services::SyncRequest{}, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // The library may still be reopening its database after the link (a write to a closed
    // store does nothing), and a scan started by the storage change may still run: apply the
    // events (idempotent upserts) and rescan until the records are there.
    for (int pass = 0; pass < 20 && lib.state().tracks.size() != trackCount; ++pass) {
        await(sync.applyEvents(page.events));
        await(lib.rescan(true));
    }
    ASSERT_EQ(lib.state().tracks.size(), trackCount);
    ASSERT_TRUE(audioFilesBelow(b.music()).isEmpty());
}

inline models::Track trackTitled(SyncDevice &device, const QString &title)
{
    for (const models::Track &track : device.library().state().tracks)
        if (track.title == title)
            return track;
    ADD_FAILURE() << "no track " << title.toStdString();
    return {};
}

} // namespace ondrel::test
