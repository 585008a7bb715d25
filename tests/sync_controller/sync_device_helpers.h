#pragma once

// A player installation that syncs a music folder against the real sync service: the player's
// own providers (account_service's PlayerDevice) with a quick key derivation, a storage of real
// audio files, and the sync controller created as the player creates it.
#include "account_service/account_device_helpers.h"

#include "services/crypto/e2ee_crypto_service.h"
#include "state/e2ee_controller.h"
#include "state/library_controller.h"
#include "state/library_sync_side.h"
#include "state/storage_controller.h"
#include "state/sync/sync_controller.h"
#include "state/sync/vaults_controller.h"
#include "support/audio_fixtures.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace ondrel::test {

class SyncDevice : public PlayerDevice
{
public:
    // A cheap derivation keeps the tests fast; the account service tests run the real one.
    static constexpr services::crypto::E2eeKdfProfile kQuickProfile{1, 1024, 1, 32};

    explicit SyncDevice(const servertest::ServerProcess &server) : PlayerDevice(server)
    {
        container->overrideWithFactory(state::e2eeCryptoServiceProvider, [this](state::ProviderContainer &) {
            return std::make_shared<services::crypto::E2eeCryptoService>(home.file(QStringLiteral("tmp")),
                                                                         kQuickProfile);
        });
        QDir().mkpath(music());
    }

    QString music() const { return home.file(QStringLiteral("music")); }
    QString musicFile(const QString &name) const { return music() + QLatin1Char('/') + name; }

    state::SyncController &sync() { return container->read(state::syncControllerProvider); }
    state::E2eeController &e2ee() { return container->read(state::e2eeControllerProvider); }
    state::StorageController &storages() { return container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return container->read(state::libraryControllerProvider); }
    state::LibrarySyncSide &librarySync() { return container->read(state::librarySyncSideProvider); }
    state::VaultsController &vaults() { return container->read(state::vaultsControllerProvider); }

    // Logs in, unlocks encryption with `password`, creates the sync controller and selects the
    // music folder (waiting for its first scan).
    void start(servertest::ServerProcess &server, const QString &email, const QString &password)
    {
        sync(); // as the player does at start: the timer runs from here on
        logIn(server, email);
        state::E2eeController &keys = e2ee();
        ASSERT_TRUE(waitUntil([&] { return keys.state().status == state::E2eeStatus::locked; }));
        ASSERT_TRUE(await(keys.unlockWithPassword(password)));
        selectMusic();
    }

    void selectMusic()
    {
        const models::StorageInfo info{QUuid::createUuid().toString(QUuid::WithoutBraces), music(),
                                       QStringLiteral("music"), false, std::nullopt};
        await(storages().addStorage(info));
        state::LibraryController &lib = library();
        ASSERT_TRUE(waitUntil([&] {
            return lib.state().storage && lib.state().storage->path == music() && !lib.state().isScanning
                   && clock.activeTimerCount() >= 2;
        }));
    }

    // Moves the clock without firing its timers (a scan started by the library's timer would
    // hold back the next storage change until the fake clock moves again).
    void skip(std::chrono::milliseconds by) { clock.setNow(clock.nowUtc().addMSecs(by.count())); }

    models::StorageInfo storage() { return *storages().state().selected; }

    // Waits until no attempt or round runs.
    bool settled()
    {
        state::SyncController &s = sync();
        return waitUntil([&] { return !s.isSyncing() && !s.isSyncingDownloads(); }, 60000);
    }

    QList<models::OutboxEntry> outbox()
    {
        const models::StorageInfo s = storage();
        return await(librarySync().pendingOutbox(s.id, s.linkedVaultId.value_or(QString())));
    }

    std::optional<models::SyncStateEntity> cursorRecord(const QString &vaultId)
    {
        return await(librarySync().getSyncState(auth().state().deviceUid, storage().id, vaultId));
    }
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace ondrel::test
