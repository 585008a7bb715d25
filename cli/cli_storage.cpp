/*
 * Opens one music folder with settings kept in a temporary folder, and supplies the helpers that
 * run a coroutine to its end and print records as JSON lines. A caller constructs CliStorage,
 * calls open(), and then reads the library's state. open() checks the folder, settles its id, then
 * hands it to the library controller and blocks in runToCompletion() until the work is done. The
 * failures that open() detects itself are thrown as CliError.
 */
#include "cli_storage.h"

#include "platform/app_paths.h"
#include "services/library/storage_service.h"
#include "state/library_controller.h"
#include "state/providers.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUuid>

#include <cstdio>
#include <optional>

namespace ondrel::cli {

using nlohmann::ordered_json;

// The path is made absolute once, because open() later compares it with the path the controller
// reports.
CliStorage::CliStorage(QString folder)
    : m_folder(QFileInfo(folder).absoluteFilePath()), m_settingsDir(std::make_unique<QTemporaryDir>()),
      m_container(std::make_unique<state::ProviderContainer>())
{
    if (!m_settingsDir->isValid())
        throw CliError("Cannot create a temporary folder");
    const QString support = m_settingsDir->filePath(QStringLiteral("support"));
    // Registered before library() reads a provider, so the controllers get the temporary paths.
    // The lambda holds its own copy of the path since it can run after the constructor has
    // returned.
    m_container->overrideWithFactory(state::appPathsProvider, [support](state::ProviderContainer &) {
        return std::make_shared<platform::FixedAppPaths>(support, QDir::tempPath());
    });
}

CliStorage::~CliStorage()
{
    // Controllers first (they close the database), then the throwaway settings folder.
    m_container.reset();
}

state::LibraryController &CliStorage::library() { return m_container->read(state::libraryControllerProvider); }

void CliStorage::open()
{
    const QFileInfo info(m_folder);
    if (!info.exists())
        throw CliError("No such folder: " + m_folder.toStdString());
    if (!info.isDir())
        throw CliError("Not a folder: " + m_folder.toStdString());

    const services::StorageService service;
    try {
        service.ensureStorageDirectory(m_folder);
    } catch (const std::exception &e) {
        throw CliError(std::string("Storage metadata directory is not writable: ") + e.what());
    }
    {
        // Creating a real file proves the folder can be written, which its mere existence does
        // not. The probe is deleted when this block ends.
        QTemporaryFile probe(service.dbDirPath(m_folder) + QStringLiteral("/.cli_write_probe_XXXXXX"));
        if (!probe.open())
            throw CliError("Storage metadata directory is not writable: " + service.dbDirPath(m_folder).toStdString());
    }

    // The storage's identity comes from its link file, as when the player adds the folder.
    models::StorageInfo storage;
    storage.path = m_folder;
    storage.name = service.storageNameFromPath(m_folder);
    // This fresh id is only a fallback: a non-blank id in the link file replaces it below, and a
    // blank one counts as missing.
    storage.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (const auto linkage = service.readLinkage(m_folder)) {
        if (linkage->localStorageId && !linkage->localStorageId->trimmed().isEmpty())
            storage.id = linkage->localStorageId->trimmed();
        if (linkage->linkedVaultId && !linkage->linkedVaultId->trimmed().isEmpty())
            storage.linkedVaultId = linkage->linkedVaultId->trimmed();
    }
    try {
        // Written back even when a link was read, so that a newly generated id is stored with the
        // folder.
        service.writeLinkage(m_folder, storage.linkedVaultId, storage.id);
    } catch (const std::exception &e) {
        throw CliError(std::string("Storage metadata directory is not writable: ") + e.what());
    }

    state::LibraryController &lib = library();
    // Opening runs the first scan; a library printed after a failed one would look complete.
    std::optional<QString> scanError;
    // Connected before the call below because the scan runs inside it. The lambda writes to a
    // local variable, so the connection must be cut before this function returns.
    const QMetaObject::Connection failed =
        QObject::connect(&lib, &state::LibraryController::scanFailed, &lib,
                         [&scanError](const QString &message) { scanError = message; });
    runToCompletion(lib.onStorageChanged(storage));
    QObject::disconnect(failed);
    // The controller's state tells whether the folder was opened: no storage, or one with another
    // path, counts as failure.
    if (!lib.state().storage || lib.state().storage->path != m_folder)
        throw CliError("Cannot open the library of " + m_folder.toStdString());
    if (scanError)
        throw CliError("The scan of " + m_folder.toStdString() + " failed: " + scanError->toStdString());
}

void runToCompletion(QCoro::Task<> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    // The references point to locals of this function, which stay alive because it waits for the
    // end. They are parameters, not captures, since captures would die with the temporary lambda
    // while the coroutine is still suspended.
    auto wrapper = [](QCoro::Task<> t, std::exception_ptr &err, bool &finished, QEventLoop &l) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
        l.quit();
    }(std::move(task), error, done, loop);
    // A task that never suspends has finished by now, and its quit() came before the loop ran.
    // Calling exec() then would wait forever.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

namespace {

std::string isoUtc(models::Timestamp t)
{
    // For example, 1,000,005 microseconds give 1000 ms for the date part and a fraction of 5,
    // padded to six digits: 1970-01-01T00:00:01.000005Z.
    const qint64 micros = models::toMicros(t);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    const qint64 fraction = ((micros % 1'000'000) + 1'000'000) % 1'000'000;
    return (dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.')
            + QString::number(fraction).rightJustified(6, QLatin1Char('0')) + QLatin1Char('Z'))
        .toStdString();
}

template <typename T>
ordered_json optional(const std::optional<T> &value)
{
    // A missing value becomes null, so its key still appears in the object.
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

} // namespace

ordered_json trackJson(const models::Track &track)
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // printed fields.
    ordered_json o = ordered_json::object();
    o["id"] = track.id;
    o["trackUid"] = track.trackUid.toStdString();
    o["path"] = track.path.toStdString();
    o["title"] = track.title.toStdString();
    o["artist"] = optional(track.artist);
    o["album"] = optional(track.album);
    o["albumArtist"] = optional(track.albumArtist);
    o["trackNumber"] = optional(track.trackNumber);
    o["durationMs"] = optional(track.durationMs);
    o["format"] = optional(track.format);
    o["size"] = track.size;
    o["modifiedAt"] = isoUtc(track.modifiedAt);
    o["addedAt"] = isoUtc(track.addedAt);
    o["artworkPath"] = optional(track.artworkPath);
    o["hasLocalFile"] = track.hasLocalFile;
    o["storageReady"] = track.storageReady;
    o["contentSha256"] = optional(track.contentSha256);
    return o;
}

void printJsonLine(const ordered_json &value)
{
    // dump() without an indent escapes line feeds inside strings, so each value takes exactly one
    // line.
    const std::string line = value.dump() + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

} // namespace ondrel::cli
