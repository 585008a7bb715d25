// Sync commands: link a folder to a vault, unlink it, run one full sync attempt, and show where
// a folder stands. Each registers the folder in the per-user folder's registry and selects it,
// as the player's storage picker does, and uses the player's sync controller.
#include "cli_commands.h"
#include "cli_session.h"
#include "cli_storage.h"

#include "services/crypto/e2ee_crypto_service.h"
#include "services/sync/vault_repository.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/library_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "state/sync/sync_controller.h"
#include "state/sync/vault_key_check.h"

#include <QLocale>
#include <QUuid>

#include <cstdio>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace ondrel::cli {

namespace {

using nlohmann::ordered_json;

ordered_json text(const std::optional<QString> &value)
{
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

ordered_json time(const std::optional<QDateTime> &value)
{
    return value ? ordered_json(value->toUTC().toString(Qt::ISODateWithMs).toStdString()) : ordered_json(nullptr);
}

ordered_json storageJson(const models::StorageInfo &storage)
{
    ordered_json o = ordered_json::object();
    o["folder"] = storage.path.toStdString();
    o["storageId"] = storage.id.toStdString();
    o["vaultId"] = text(storage.linkedVaultId);
    return o;
}

bool stderrIsTerminal()
{
#ifndef Q_OS_WIN
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

// One line, redrawn in place: files and bytes up and down of the running attempt.
void showProgress(const state::SyncProgress &progress)
{
    const QLocale locale = QLocale::c();
    const QString line = QStringLiteral("\rup %1/%2 files, %3; down %4/%5 files, %6   ")
                             .arg(progress.filesUp)
                             .arg(progress.filesUpTotal)
                             .arg(locale.formattedDataSize(progress.bytesUp, 1, QLocale::DataSizeSIFormat))
                             .arg(progress.filesDown)
                             .arg(progress.filesDownTotal)
                             .arg(locale.formattedDataSize(progress.bytesDown, 1, QLocale::DataSizeSIFormat));
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Shows the attempt's progress on stderr while it lives, when stderr is a terminal; ends the
// line when it goes.
class ProgressLine
{
public:
    explicit ProgressLine(state::SyncController &sync)
    {
        if (stderrIsTerminal())
            m_connection = QObject::connect(&sync, &state::SyncController::progressChanged, &sync,
                                            [this](const state::SyncProgress &progress) {
                                                showProgress(progress);
                                                m_shown = true;
                                            });
    }
    ~ProgressLine()
    {
        QObject::disconnect(m_connection);
        if (m_shown)
            std::fputs("\n", stderr);
    }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

private:
    QMetaObject::Connection m_connection;
    bool m_shown = false;
};

// The sync controller of a session whose storage is open; created after the selection, so no
// trigger of its own starts an attempt for what the command has just set up.
state::SyncController &syncController(CliSession &session)
{
    return session.container().read(state::syncControllerProvider);
}

QString syncStatusName(state::SyncStatus status)
{
    switch (status) {
    case state::SyncStatus::disabled:
        return QStringLiteral("disabled");
    case state::SyncStatus::syncing:
        return QStringLiteral("syncing");
    case state::SyncStatus::upToDate:
        return QStringLiteral("upToDate");
    case state::SyncStatus::quotaExceeded:
        return QStringLiteral("quotaExceeded");
    case state::SyncStatus::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

nlohmann::ordered_json syncStateJson(const state::SyncState &state)
{
    ordered_json o = ordered_json::object();
    o["status"] = syncStatusName(state.status).toStdString();
    o["lastSyncedAt"] = time(state.lastSyncedAt);
    o["errorMessage"] = text(state.errorMessage);
    o["nextRetryAt"] = time(state.nextRetryAt);
    o["quotaCode"] = text(state.quotaCode);
    QStringList hashes(state.unrecoverableContentHashes.begin(), state.unrecoverableContentHashes.end());
    hashes.sort();
    ordered_json list = ordered_json::array();
    for (const QString &hash : hashes)
        list.push_back(hash.toStdString());
    o["unrecoverableContentHashes"] = list;
    return o;
}

QCoro::Task<> checkKeys(state::AuthController &auth, services::VaultRepository &vaults, state::E2eeController &e2ee,
                        QString vaultId, bool &opens)
{
    if (!co_await auth.ensureAuthorized())
        throw CliError("Not logged in: run ondrel-cli login EMAIL first");
    auto checking = state::keysOpenVault(auth, vaults, e2ee, vaultId);
    opens = co_await std::move(checking);
}

// Before the keys are used with a vault they must open what it already holds (keysOpenVault).
void requireKeysOpenVault(CliSession &session, const QString &vaultId)
{
    state::E2eeController &e2ee = session.e2ee();
    if (!e2ee.isUnlocked())
        return; // the attempt ends with the encryption's own message
    state::AuthController &auth = session.loggedIn();
    services::VaultRepository &vaults = session.container().read(state::vaultRepositoryProvider);
    bool opens = false;
    runToCompletion(checkKeys(auth, vaults, e2ee, vaultId, opens));
    if (!opens) {
        // A remembered password that opens nothing is forgotten, so that the right one can be
        // typed (its probe would refuse every other password).
        runToCompletion(e2ee.forgetPassword());
        throw CliError("Unable to decrypt synced metadata. Check master password on this device.");
    }
}

} // namespace

// link FOLDER VAULT_ID: links the folder's storage and runs the attempt the link starts (with
// its progress on a terminal, as sync shows it).
int runLink(const QStringList &arguments)
{
    CliSession session(globalOptions());
    session.loggedIn();
    const QString vaultId = arguments.at(1).trimmed();
    if (vaultId.isEmpty())
        throw CliError("A vault id is required");
    const models::StorageInfo storage = session.openStorage(arguments.at(0));
    requireKeysOpenVault(session, vaultId);
    state::SyncController &sync = syncController(session);
    {
        const ProgressLine progress(sync);
        runToCompletion(sync.linkStorageToVault(storage, vaultId));
    }
    const std::optional<models::StorageInfo> linked = session.storages().state().selected;
    if (!linked || linked->linkedVaultId != vaultId)
        throw CliError("The storage was not linked");
    printJsonLine(storageJson(*linked));
    return 0;
}

// unlink FOLDER
int runUnlink(const QStringList &arguments)
{
    CliSession session(globalOptions());
    session.auth();
    const models::StorageInfo storage = session.openStorage(arguments.at(0));
    if (storage.linkedVaultId) {
        state::SyncController &sync = syncController(session);
        runToCompletion(sync.unlinkStorageFromVault(storage));
    }
    const std::optional<models::StorageInfo> unlinked = session.storages().state().selected;
    if (!unlinked || unlinked->linkedVaultId)
        throw CliError("The storage is still linked");
    printJsonLine(storageJson(*unlinked));
    return 0;
}

// sync FOLDER: one full, forced attempt; the final state as JSON; 0 only for "upToDate".
int runSync(const QStringList &arguments)
{
    CliSession session(globalOptions());
    session.loggedIn();
    const models::StorageInfo storage = session.openStorage(arguments.at(0));
    // The encryption follows the login: its remembered password unlocks it for the attempt.
    if (storage.linkedVaultId)
        requireKeysOpenVault(session, *storage.linkedVaultId);
    state::SyncController &sync = syncController(session);
    {
        const ProgressLine progress(sync);
        runToCompletion(sync.syncSelectedStorage(true));
    }
    sync.dispose();
    printJsonLine(syncStateJson(sync.state()));
    return sync.state().status == state::SyncStatus::upToDate ? 0 : 1;
}

// status FOLDER: the folder's link, the account, and its library's tracks and files.
int runStatus(const QStringList &arguments)
{
    CliSession session(globalOptions());
    const state::AuthState &auth = session.auth().state();
    const models::StorageInfo storage = session.openStorage(arguments.at(0));
    const state::LibraryState &library = session.library().state();
    qsizetype withFile = 0;
    for (const models::Track &track : library.tracks)
        if (track.hasLocalFile)
            ++withFile;
    ordered_json o = storageJson(storage);
    o["account"] = auth.isLoggedIn() ? text(auth.email) : ordered_json(nullptr);
    o["tracks"] = library.tracks.size();
    o["tracksWithFile"] = withFile;
    o["playlists"] = library.playlists.size();
    printJsonLine(o);
    return 0;
}

} // namespace ondrel::cli
