#pragma once

#include "services/sync/sync_api_exception.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace ondrel::services {

// The records of one sync exchange with the service (POST /v1/vaults/{id}/sync) and the
// lenient readers of its answer. Pure values and functions; any thread.

// An answer member of a kind the reading rules do not cover ("events" that is not a list, a
// "payload" that is not an object, ...): the whole answer is unreadable.
class WireFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class SyncOperationType {
    trackUpsert,
    trackDelete,
    playlistUpsert,
    playlistDelete,
    playlistItemAdd,
    playlistItemRemove
};

// "track_upsert", ... (the outbox's opType texts).
QString syncOperationTypeToApi(SyncOperationType type);
// Exactly those texts (case-sensitive, untrimmed); anything else none.
std::optional<SyncOperationType> syncOperationTypeFromApi(const QString &text);

struct SyncOperation
{
    SyncOperationType type = SyncOperationType::trackUpsert;
    Json payload = Json::object();
    Json toJson() const; // {"type": wire text, "payload": payload}
};

enum class DownloadContentStatus { ready, pendingUpload, expired, missing, unrecoverable, unknown };

// Trimmed and lower-cased: "ready", "pending_upload", "expired", "missing", "unrecoverable";
// anything else (the empty text too) unknown.
DownloadContentStatus downloadContentStatusFromApi(const QString &text);
// "ready", "pending_upload", "expired", "missing", "unrecoverable", "unknown".
QString canonicalText(DownloadContentStatus status);

struct VaultEvent
{
    qint64 id = 0;
    QString type;
    Json payload = Json::object();
};

struct ContentDownloadUrl
{
    QString contentSha256;
    QString status; // canonical text
    std::optional<QString> downloadUrl;
    std::optional<qint64> retryAfterSeconds;
    std::optional<QString> relativePath;
    std::optional<QString> metadataCiphertext;
    std::optional<QString> metadataNonce;
};

struct DownloadAvailabilityStatus
{
    QString contentSha256;
    QString status; // canonical text
    std::optional<qint64> retryAfterSeconds;
};

struct UploadIntent
{
    QString uploadUrl;
    QList<QPair<QString, QString>> headers; // every member of "headers", values as text, in order
};

struct RepublishTask
{
    QString contentSha256;
    UploadIntent uploadIntent;
};

struct UploadedContent
{
    QString contentSha256;
    Json toJson() const; // {"content_sha256": hash}
    bool operator==(const UploadedContent &) const = default;
};

struct DownloadInfo
{
    QString downloadUrl;
    QString relativePath;
};

// What one sync request carries. toJson() writes "cursor", "limit" and then only the
// non-empty lists, in the wire order.
struct SyncRequest
{
    static constexpr int kEventLimit = 500;
    qint64 cursor = 0;
    QList<SyncOperation> operations;
    QStringList inventoryPrefixes;
    QList<UploadedContent> uploaded;
    QStringList wantDownloads;
    QStringList downloadFailures;
    Json toJson() const;
};

struct SyncResult
{
    qint64 latestCursor = 0;
    QList<VaultEvent> events;
    qint64 nextCursor = 0;
    bool hasMoreEvents = false;
    QStringList uploadedReady;
    QList<RepublishTask> republishTasks;
    QList<ContentDownloadUrl> downloadUrls;
    QList<DownloadAvailabilityStatus> downloadStatuses;

    // Reads an answer by the lenient rules; throws WireFormatError for a member of a kind
    // they do not cover.
    static SyncResult fromJson(const Json &answer);
};

namespace wire {
// An integer as is, another number truncated towards zero, anything else 0.
qint64 asInt(const Json &value);
// A boolean as is; a number: not zero; a text "true"/"1" or "false"/"0" (trimmed, any case);
// anything else the fallback.
bool asBool(const Json &value, bool fallback = false);
// An integer as is, another number truncated, a text parsed as a decimal integer; else none.
std::optional<qint64> asOptionalInt(const Json &value);
// The member `name` of an object, or null when absent (or when `object` is no object).
const Json &member(const Json &object, const char *name);
} // namespace wire

} // namespace ondrel::services
