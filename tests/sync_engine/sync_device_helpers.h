#pragma once

// A player installation with the sync engine's parts on real pieces: the player's providers
// on a private per-user folder (account_service's PlayerDevice), the real `ondrel-server`,
// a real storage folder with its library database, the real encryption controller (a quick
// key derivation) and the engine's parts built on them. Retry waits run on their own fake
// clock, which the helpers move on when a retry waits.
#include "account_service/account_device_helpers.h"
#include "models/storage_info.h"
#include "platform/path_rules.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/settings/settings_folder.h"
#include "services/sync/download_failure_queue_store.h"
#include "services/sync/presigned_transfers.h"
#include "services/sync/vault_repository.h"
#include "state/e2ee_controller.h"
#include "state/library_controller.h"
#include "state/library_sync_side.h"
#include "state/storage_controller.h"
#include "state/sync/outbox_preparation.h"
#include "state/sync/sync_retry.h"
#include "state/sync/sync_transfers.h"
#include "support/audio_fixtures.h"

#include <QDir>
#include <QUuid>

namespace ondrel::test {

inline const QString kPassword = QStringLiteral("correct horse battery staple");
inline const QString kEmail = QStringLiteral("listener@example.com");

struct SyncDevice
{
    static constexpr services::crypto::E2eeKdfProfile kQuickProfile{1, 1024, 1, 32};

    explicit SyncDevice(const servertest::ServerProcess &server) : player(server)
    {
        player.container->overrideWithFactory(state::e2eeCryptoServiceProvider, [](state::ProviderContainer &c) {
            return std::make_shared<services::crypto::E2eeCryptoService>(c.read(state::appPathsProvider).temporaryDir(),
                                                                         kQuickProfile);
        });
    }

    ~SyncDevice()
    {
        syncTransfers.reset();
        preparation.reset();
        librarySide.reset();
    }

    state::E2eeController &e2ee() { return player.container->read(state::e2eeControllerProvider); }
    state::StorageController &storages() { return player.container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return player.container->read(state::libraryControllerProvider); }
    QString blobFolder() const { return player.paths.temporaryDir(); }

    // Logs in, unlocks the encryption and builds the engine's parts.
    void start(const servertest::ServerProcess &server)
    {
        player.logIn(server, kEmail);
        ASSERT_TRUE(waitUntil([&] { return e2ee().state().status != state::E2eeStatus::loadingContext; }));
        ASSERT_TRUE(await(e2ee().unlockWithPassword(kPassword, false)));

        services::SyncApiClient &client = player.container->read(state::syncApiClientProvider);
        presigned = std::make_unique<services::PresignedTransfers>(player.clock);
        vaults = std::make_unique<services::VaultRepository>(client, *presigned);
        failures = std::make_unique<services::DownloadFailureQueueStore>(
            player.container->read(state::settingsFolderProvider), player.clock);
        retry = std::make_unique<state::SyncRetry>(retryClock);
        librarySide = std::make_unique<state::LibrarySyncSide>(library());
        preparation = std::make_unique<state::OutboxPreparation>(*librarySide, e2ee(), player.clock,
                                                                 platform::PathRules::native());
        syncTransfers = std::make_unique<state::SyncTransfers>(*librarySide, e2ee(), *vaults, *failures, *retry,
                                                               player.clock, platform::PathRules::native());
    }

    // A storage folder "music" (with the files already in it), linked to `vaultId` from the
    // start, selected and scanned.
    void openStorage(const std::optional<QString> &vaultId = std::nullopt)
    {
        const QString path = player.home.file(QStringLiteral("music"));
        ASSERT_TRUE(QDir().mkpath(path));
        models::StorageInfo info{QUuid::createUuid().toString(QUuid::WithoutBraces), path, QStringLiteral("music"),
                                 false, vaultId};
        ASSERT_TRUE(waitUntil([&] { return !storages().state().isLoading; }));
        await(storages().addStorage(info));
        ASSERT_TRUE(waitUntil([&] { return library().state().storage == info; }));
        await(library().rescan(true));
        storage = *storages().state().selected;
        ASSERT_EQ(storage, info);
    }

    QString musicFile(const QString &relative) const { return QDir(storage.path).filePath(relative); }

    // One exchange with the service: the request as given, a fresh idempotency key.
    services::SyncResult exchange(services::SyncRequest request)
    {
        return await(vaults->sync(*storage.linkedVaultId, std::move(request),
                                  QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }

    // Runs `task`, moving the retry clock on whenever a retry waits.
    template <typename T>
    T awaitRetrying(QCoro::Task<T> &&task)
    {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        detail::capture(std::move(task), result, error, done);
        while (!done) {
            if (!waitUntil([&] { return done || retryClock.activeTimerCount() > 0; }))
                throw std::runtime_error("task did not complete in time");
            if (!done)
                retryClock.advance(std::chrono::milliseconds(1250));
        }
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

    // Sends the pending outbox (prepared) and uploads what the service asks for, until the
    // service has every content of this device.
    void publishLibrary()
    {
        const QString vaultId = *storage.linkedVaultId;
        const auto entries = await(librarySide->pendingOutbox(storage.id, vaultId));
        const state::PreparedOperations prepared = await(preparation->prepareOperations(entries, storage));
        services::SyncRequest request;
        QList<qint64> sent;
        for (const state::PreparedOperationEntry &entry : prepared.entries) {
            request.operations.append(entry.operation);
            sent.append(entry.outboxEntry.id);
        }
        request.inventoryPrefixes = await(librarySide->buildInventoryPrefixes());
        services::SyncResult result = exchange(request);
        await(librarySide->markOutboxSent(sent + prepared.skippedEntryIds));
        for (int pass = 0; pass < 5 && !result.republishTasks.isEmpty(); ++pass) {
            services::SyncRequest next;
            next.cursor = result.nextCursor;
            next.uploaded = awaitRetrying(syncTransfers->processRepublishTasks(storage, result.republishTasks));
            result = exchange(next);
        }
        ASSERT_TRUE(result.republishTasks.isEmpty());
    }

    // Applies the track upserts of other devices (their metadata decrypted) after `cursor`.
    qint64 pullTracks(qint64 cursor = 0)
    {
        services::SyncRequest request;
        request.cursor = cursor;
        const services::SyncResult result = exchange(request);
        for (const services::VaultEvent &event : result.events) {
            if (event.type != QLatin1String("track_upsert"))
                continue;
            services::Json payload = event.payload;
            const auto text = [&](const char *name) {
                return QString::fromStdString(payload.value(name, std::string()));
            };
            const auto plain =
                e2ee().decryptTrackMetadata(text("metadata_ciphertext"), text("metadata_nonce"), text("track_uid"));
            if (!plain)
                continue;
            payload["relative_path"] = plain->relativePath.toStdString();
            payload["title"] = plain->title.toStdString();
            if (plain->artist)
                payload["artist"] = plain->artist->toStdString();
            if (plain->durationMs)
                payload["duration_ms"] = *plain->durationMs;
            await(librarySide->applyTrackUpsertFromSync(payload));
        }
        return result.nextCursor;
    }

    PlayerDevice player;
    platform::FakeClock retryClock;
    std::unique_ptr<services::PresignedTransfers> presigned;
    std::unique_ptr<services::VaultRepository> vaults;
    std::unique_ptr<services::DownloadFailureQueueStore> failures;
    std::unique_ptr<state::SyncRetry> retry;
    std::unique_ptr<state::LibrarySyncSide> librarySide;
    std::unique_ptr<state::OutboxPreparation> preparation;
    std::unique_ptr<state::SyncTransfers> syncTransfers;
    models::StorageInfo storage;
};

// Points the temporary folder (where downloads are staged) at a private folder for one test.
class PrivateTemporaryFolder
{
public:
    PrivateTemporaryFolder() : m_previous(qgetenv("TMPDIR"))
    {
        QDir().mkpath(m_dir.file(QStringLiteral("tmp")));
        qputenv("TMPDIR", m_dir.file(QStringLiteral("tmp")).toLocal8Bit());
    }
    ~PrivateTemporaryFolder()
    {
        if (m_previous.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previous);
    }
    QString path() const { return m_dir.file(QStringLiteral("tmp")); }
    QStringList entries() const
    {
        return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The temporary download files in it.
    QStringList downloads() const
    {
        return QDir(path()).entryList({QStringLiteral("ondrel_dl_*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

private:
    TempDir m_dir;
    QByteArray m_previous;
};

} // namespace ondrel::test
