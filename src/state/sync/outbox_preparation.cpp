/*
 * Turns pending outbox entries into the operations of one sync request, and removes track entries
 * that the service refused for their size. prepareOperations parses each payload and passes it to
 * enrichPayloadForSync, which encrypts names and metadata and settles a track's content hash and
 * size. The kind of exception decides how far a failure reaches: SyncApiException ends the whole
 * batch, while others skip one entry, whose id goes back to the caller. After a refused request,
 * skipOversizedTracksAfterSizeBytesError works on the entries prepared here, so the caller must
 * keep them until the service has answered.
 */
#include "outbox_preparation.h"

#include "config/log_categories.h"
#include "platform/clock.h"
#include "platform/path_rules.h"
#include "services/library/pool_job.h"
#include "services/library/storage_root.h"
#include "services/library/synced_path.h"
#include "state/e2ee_controller.h"
#include "state/library_sync_side.h"

#include <QFileInfo>
#include <QThreadPool>

#include <QCoroFuture>

#include <stdexcept>

namespace ondrel::state {

namespace {

using services::Json;

// A playlist name that begins with this counts as already encrypted and is passed on as it is, so
// an entry is not encrypted twice.
constexpr auto kEncryptedNamePrefix = "enc:v1:";

// A string member as text; absent, null or another kind reads as empty text.
QString textMember(const Json &payload, const char *name)
{
    const Json &value = services::wire::member(payload, name);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Unlike textMember, this keeps an absent member apart from an empty text. The track's format
// relies on that: an empty format stays empty, an absent one is taken from the file extension.
std::optional<QString> optionalTextMember(const Json &payload, const char *name)
{
    const Json &value = services::wire::member(payload, name);
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

std::string utf8(const QString &text) { return text.toStdString(); }

// What the file system says about the file of a track: read on a worker.
struct LocalFile
{
    // True for an existing file, not for a directory. While it is false, the two fields below stay
    // none.
    bool exists = false;
    std::optional<qint64> size;
    std::optional<qint64> modifiedMs;
};

// Touches the file system and may block, so it runs on the thread pool and uses nothing but its
// argument.
LocalFile inspectLocalFile(const QString &path)
{
    LocalFile file;
    // The path is empty when the storage could not resolve the track's relative path; the track
    // then counts as having no local file.
    if (path.isEmpty())
        return file;
    const QFileInfo info(path);
    file.exists = info.exists() && info.isFile();
    if (!file.exists)
        return file;
    file.size = info.size();
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        file.modifiedMs = modified.toMSecsSinceEpoch();
    return file;
}

// Brings the library's timestamp to the whole milliseconds in which the file's time is read, so
// that the two can be compared for equality. Rounding goes downwards, also before 1970: -1.5 ms
// becomes -2.
qint64 floorToMs(models::Timestamp timestamp)
{
    return std::chrono::floor<std::chrono::milliseconds>(timestamp).time_since_epoch().count();
}

// The sizes the library writes: "size_bytes" as a whole number (also truncated or parsed).
std::optional<qint64> extractSizeBytes(const Json &payload)
{
    return services::wire::asOptionalInt(services::wire::member(payload, "size_bytes"));
}

// The limit the service names in its error body, or none if the body is not an object or the limit
// is missing, zero or negative.
std::optional<qint64> extractMaxSizeBytesFromError(const services::SyncApiException &error)
{
    if (!error.body() || !error.body()->is_object())
        return std::nullopt;
    const std::optional<qint64> max =
        services::wire::asOptionalInt(services::wire::member(*error.body(), "max_size_bytes"));
    if (!max || *max <= 0)
        return std::nullopt;
    return max;
}

// A status of 400 alone is not enough: without a usable limit in the body the error is treated as
// an ordinary failure.
bool isSizeBytesValidationError(const services::SyncApiException &error)
{
    return error.statusCode() == 400 && extractMaxSizeBytesFromError(error).has_value();
}

} // namespace

OutboxPreparation::OutboxPreparation(LibrarySyncSide &library, E2eeController &e2ee, platform::Clock &clock,
                                     const platform::PathRules &rules)
    : m_library(library), m_e2ee(e2ee), m_clock(clock), m_rules(rules)
{}

// Takes its arguments by value because the coroutine is suspended between entries and must not
// depend on the caller's lists. Entries keep their order, and each ends up either in entries or in
// skippedEntryIds.
QCoro::Task<PreparedOperations> OutboxPreparation::prepareOperations(QList<models::OutboxEntry> entries,
                                                                     models::StorageInfo storage)
{
    PreparedOperations prepared;
    for (const models::OutboxEntry &entry : entries) {
        const std::optional<services::SyncOperationType> type = services::syncOperationTypeFromApi(entry.opType);
        if (!type) {
            prepared.skippedEntryIds.append(entry.id);
            continue;
        }
        std::optional<QString> skipReason;
        try {
            Json payload = Json::parse(entry.payloadJson.toStdString());
            if (!payload.is_object())
                throw std::invalid_argument("the payload is not a JSON object");
            QCoro::Task<Json> enriching = enrichPayloadForSync(std::move(payload), storage, *type);
            Json enriched = co_await std::move(enriching);
            prepared.entries.append(PreparedOperationEntry{entry, services::SyncOperation{*type, std::move(enriched)}});
        } catch (const services::SyncApiException &) {
            // Must stand before the wider handlers. These errors concern the batch, such as locked
            // encryption, so they leave the method and no entry is reported as skipped; the caller
            // would otherwise mark good entries as sent.
            throw;
        } catch (const std::exception &error) {
            skipReason = QString::fromUtf8(error.what());
        } catch (...) {
            skipReason = QStringLiteral("unknown error");
        }
        if (skipReason) {
            qCWarning(lcSync).noquote() << QStringLiteral("Skip invalid outbox entry id=") + QString::number(entry.id)
                                               + QStringLiteral(": ") + *skipReason;
            prepared.skippedEntryIds.append(entry.id);
        }
    }
    co_return prepared;
}

// Playlist upserts get their name encrypted and track upserts are rebuilt from the payload, the
// file and the library; operations of other types pass through unchanged.
QCoro::Task<Json> OutboxPreparation::enrichPayloadForSync(Json payload, models::StorageInfo storage,
                                                          services::SyncOperationType type)
{
    // Checked before the type is looked at, so a locked state stops deletions and playlist item
    // operations too.
    if (!m_e2ee.isUnlocked())
        throw services::SyncApiException(QStringLiteral("Unlock encryption to sync."));

    if (type == services::SyncOperationType::playlistUpsert) {
        const QString playlistUid = textMember(payload, "playlist_uid").trimmed();
        const QString name = textMember(payload, "name").trimmed();
        if (playlistUid.isEmpty() || name.isEmpty() || name.startsWith(QLatin1String(kEncryptedNamePrefix)))
            co_return payload;
        const std::optional<QString> encrypted = m_e2ee.encryptPlaylistName(name, playlistUid);
        if (encrypted && !encrypted->isEmpty())
            payload["name"] = utf8(*encrypted);
        co_return payload;
    }
    if (type != services::SyncOperationType::trackUpsert)
        co_return payload;

    const QString trackUid = textMember(payload, "track_uid").trimmed();
    const QString relativePath = textMember(payload, "relative_path").trimmed();
    if (trackUid.isEmpty() || relativePath.isEmpty())
        co_return payload;

    // The file the stored path names, by the storage's one path rule.
    const QString localPath = services::StorageRoot(storage.path, m_rules).resolve(relativePath).value_or(QString());
    // The path is captured by value, since the job runs on another thread while this coroutine is
    // suspended.
    auto inspecting =
        services::runOnPool(QThreadPool::globalInstance(), [localPath] { return inspectLocalFile(localPath); });
    const LocalFile file = (co_await inspecting).take();

    const std::optional<models::Track> track = co_await m_library.findTrackByUid(trackUid);
    const std::optional<QString> known =
        track && track->contentSha256 ? services::SyncedPath::normalizeSha256(*track->contentSha256) : std::nullopt;
    const std::optional<QString> given = services::SyncedPath::normalizeSha256(textMember(payload, "content_sha256"));

    std::optional<QString> contentHash;
    if (file.exists) {
        // Hashing reads the whole file, so the stored hash is reused while size and modification
        // time both match the library's record. If a file still has its 5000 bytes but was written
        // one second later, it is hashed again.
        const bool unchanged = track && known && file.size && file.modifiedMs && *file.size == track->size
                               && *file.modifiedMs == floorToMs(track->modifiedAt);
        if (unchanged) {
            contentHash = known;
        } else {
            const std::optional<QString> computed = co_await m_e2ee.computeContentIdForFilePath(localPath);
            // Ends the batch instead of skipping the entry, so the upsert stays in the outbox for
            // a later attempt.
            if (!computed || computed->isEmpty())
                throw services::SyncApiException(QStringLiteral("Unable to compute track content id."));
            contentHash = computed;
            // Stored at once, so that the library and the operation name the same content.
            co_await m_library.setTrackContentHash(*computed, trackUid);
        }
    } else {
        // Without a file nothing can be computed: the payload's hash goes before the library's.
        // Both may be missing, and then the operation carries no content_sha256.
        contentHash = given ? given : known;
    }

    services::crypto::E2eeMetadataPlain plain;
    plain.relativePath = relativePath;
    // Done for the Windows style alone, because elsewhere a backslash is an ordinary character of
    // a file name. "Album\01.flac" is sent as "Album/01.flac".
    if (m_rules.style() == platform::PathRules::Style::Windows)
        plain.relativePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    plain.title = textMember(payload, "title").trimmed();
    // The title falls back to the file name, while a missing artist stays none.
    if (plain.title.isEmpty())
        plain.title = m_rules.basenameWithoutExtension(relativePath);
    const QString artist = textMember(payload, "artist").trimmed();
    if (!artist.isEmpty())
        plain.artist = artist;
    if (const std::optional<QString> format = optionalTextMember(payload, "format"))
        plain.format = format->trimmed().toLower();
    else
        plain.format = m_rules.extension(relativePath).mid(1).toLower();
    plain.durationMs = services::wire::asOptionalInt(services::wire::member(payload, "duration_ms"));

    // The track uid goes into the encryption, and the receiving side needs the same uid to
    // decrypt, so both must use the trimmed one.
    const std::optional<services::crypto::E2eeEncryptedMetadata> encrypted =
        m_e2ee.encryptTrackMetadata(plain, trackUid);
    if (!encrypted)
        throw services::SyncApiException(QStringLiteral("Unable to encrypt track metadata."));

    // The first positive size wins: payload, then file, then library. With 0 in the payload and a
    // file of 4096 bytes, 4096 is sent.
    qint64 sizeBytes = 0;
    if (const std::optional<qint64> given = extractSizeBytes(payload); given && *given > 0)
        sizeBytes = *given;
    else if (file.exists && file.size && *file.size > 0)
        sizeBytes = *file.size;
    else if (track && track->size >= 1)
        sizeBytes = track->size;
    // Not a SyncApiException on purpose of scope: this skips the one entry and lets the rest of
    // the batch go on.
    if (sizeBytes < 1)
        throw std::invalid_argument("track_upsert has non-positive size_bytes");

    QString addedAt = textMember(payload, "added_at").trimmed();
    if (addedAt.isEmpty())
        addedAt = models::outbox_payload::formatTimestamp(models::timestampFromDateTime(m_clock.nowUtc()));

    // Built from nothing instead of editing the payload, so that the readable title, artist, path
    // and duration are not carried along. Size, format and the time of adding are sent
    // unencrypted.
    Json sent = Json::object();
    sent["track_uid"] = utf8(trackUid);
    sent["has_local_file"] = file.exists;
    sent["size_bytes"] = sizeBytes;
    sent["added_at"] = utf8(addedAt);
    sent["format"] = utf8(plain.format);
    if (contentHash)
        sent["content_sha256"] = utf8(*contentHash);
    sent["metadata_ciphertext"] = utf8(encrypted->metadataCiphertext);
    sent["metadata_nonce"] = utf8(encrypted->metadataNonce);
    co_return sent;
}

QCoro::Task<int> OutboxPreparation::skipOversizedTracksAfterSizeBytesError(services::SyncApiException error,
                                                                           QList<PreparedOperationEntry> entries)
{
    // Past this check the limit is known to exist, which the dereference below depends on.
    if (!isSizeBytesValidationError(error) || entries.isEmpty())
        co_return 0;
    const qint64 maxSizeBytes = *extractMaxSizeBytesFromError(error);

    // The pointers lead into the entries parameter, which lives in the coroutine and must not be
    // modified while they are in use.
    QList<const PreparedOperationEntry *> trackEntries;
    for (const PreparedOperationEntry &entry : entries) {
        if (entry.operation.type == services::SyncOperationType::trackUpsert)
            trackEntries.append(&entry);
    }
    if (trackEntries.isEmpty())
        co_return 0;

    QList<qint64> ids;
    QStringList trackUids;
    // Collects ids and track uids without duplicates; the uids are needed afterwards to find the
    // playlist operations of the dropped tracks.
    const auto take = [&](const PreparedOperationEntry &entry) {
        if (!ids.contains(entry.outboxEntry.id))
            ids.append(entry.outboxEntry.id);
        const QString uid = textMember(entry.operation.payload, "track_uid").trimmed();
        if (!uid.isEmpty() && !trackUids.contains(uid))
            trackUids.append(uid);
    };
    for (const PreparedOperationEntry *entry : trackEntries) {
        const std::optional<qint64> size = extractSizeBytes(entry->operation.payload);
        // A track of exactly the limit stays: with a limit of 100, a size of 101 is dropped and
        // 100 is not.
        if (size && *size > maxSizeBytes)
            take(*entry);
    }
    // The service refused the request although no size exceeds its limit. Dropping the largest
    // track makes sure that each such refusal shortens the outbox, so the caller's resending comes
    // to an end. Of the sizes 40, 70 and 70 the first 70 goes; a missing size counts as -1.
    if (ids.isEmpty()) {
        const PreparedOperationEntry *largest = nullptr;
        qint64 largestSize = 0;
        for (const PreparedOperationEntry *entry : trackEntries) {
            const qint64 size = extractSizeBytes(entry->operation.payload).value_or(-1);
            if (!largest || size > largestSize) {
                largest = entry;
                largestSize = size;
            }
        }
        take(*largest);
    }
    // Playlist item operations of a dropped track go with it, as they would refer to a track whose
    // upsert is not sent.
    for (const PreparedOperationEntry &entry : entries) {
        const bool itemOperation = entry.operation.type == services::SyncOperationType::playlistItemAdd
                                   || entry.operation.type == services::SyncOperationType::playlistItemRemove;
        if (itemOperation && trackUids.contains(textMember(entry.operation.payload, "track_uid").trimmed())
            && !ids.contains(entry.outboxEntry.id))
            ids.append(entry.outboxEntry.id);
    }
    // Marking the entries as sent takes them out of the next request; the files and tracks
    // themselves are not touched here.
    co_await m_library.markOutboxSent(ids);
    co_return int(ids.size());
}

} // namespace ondrel::state
