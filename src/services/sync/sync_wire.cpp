/*
 * Translates between the sync service's JSON and the program's own types. Requests are written by
 * the toJson() methods, which leave out empty lists; answers are read by SyncResult::fromJson(),
 * which hands each element to a small reader function. Reading is lenient about missing members
 * and odd numbers, but a list, text or object member of the wrong kind throws WireFormatError and
 * discards the whole answer. The wire helpers at the end do the basic lookups and conversions that
 * the readers build on.
 */
#include "sync_wire.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace ondrel::services {

namespace {

// One shared null lets wire::member() return a reference even when there is nothing to refer to.
const Json &nullJson()
{
    static const Json null;
    return null;
}

// An explicit null in the answer is treated exactly like a missing member.
bool isAbsent(const Json &value) { return value.is_null(); }

[[noreturn]] void unreadable(const QString &what)
{
    throw WireFormatError(QStringLiteral("The sync answer is unreadable: %1.").arg(what).toStdString());
}

QString fromStd(const std::string &text) { return QString::fromStdString(text); }

// A list member: absent reads as empty; anything but a list makes the answer unreadable.
const Json &listMember(const Json &object, const char *name)
{
    const Json &value = wire::member(object, name);
    if (!isAbsent(value) && !value.is_array())
        unreadable(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(name)));
    // May be the shared null; looping over a null Json runs zero times, so callers need no check
    // of their own. The reference points into the object, which has to outlive it.
    return value;
}

// A text member as received: absent reads as none; another kind makes the answer unreadable.
std::optional<QString> optionalText(const Json &object, const char *name)
{
    const Json &value = wire::member(object, name);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.is_string())
        unreadable(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(name)));
    return fromStd(value.get<std::string>());
}

// For callers that need not tell a missing text from an empty one.
QString text(const Json &object, const char *name) { return optionalText(object, name).value_or(QString()); }

// An object member: absent reads as an empty object; another kind makes the answer unreadable.
Json objectMember(const Json &object, const char *name)
{
    const Json &value = wire::member(object, name);
    if (isAbsent(value))
        return Json::object();
    if (!value.is_object())
        unreadable(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(name)));
    // Returned as a copy, since the empty object above is a temporary that no reference could
    // outlive.
    return value;
}

// Makes " AB12 " and "ab12" the same key.
QString statusKey(const QString &contentSha256) { return contentSha256.trimmed().toLower(); }

// The text form of a header value: texts as they are, other values in their JSON form
// (5 → "5", true → "true").
QString headerText(const Json &value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return fromStd(value.dump());
}

VaultEvent readEvent(const Json &object)
{
    VaultEvent event;
    // An id that is missing or not a number reads as 0.
    event.id = wire::asInt(wire::member(object, "id"));
    event.type = text(object, "type");
    event.payload = objectMember(object, "payload");
    return event;
}

UploadIntent readUploadIntent(const Json &object)
{
    UploadIntent intent;
    intent.uploadUrl = text(object, "upload_url");
    // Kept in a local because items() only refers to the object; looping over a temporary's
    // items() would leave it dangling.
    const Json headers = objectMember(object, "headers");
    for (const auto &[name, value] : headers.items())
        intent.headers.append({fromStd(name), headerText(value)});
    return intent;
}

ContentDownloadUrl readDownloadUrl(const Json &object)
{
    ContentDownloadUrl url;
    url.contentSha256 = text(object, "content_sha256");
    // A missing URL stays none and a blank one becomes empty; the code below treats both as no
    // URL.
    if (const auto given = optionalText(object, "download_url"))
        url.downloadUrl = given->trimmed();
    url.retryAfterSeconds = wire::asOptionalInt(wire::member(object, "retry_after_seconds"));
    url.relativePath = optionalText(object, "relative_path");
    url.metadataCiphertext = optionalText(object, "metadata_ciphertext");
    url.metadataNonce = optionalText(object, "metadata_nonce");
    const QString status = text(object, "status").trimmed();
    // Without a status the URL decides: "ready" if there is one, otherwise "missing". A given
    // status is normalised, so " Ready " becomes "ready" and an unfamiliar word becomes "unknown".
    if (status.isEmpty())
        url.status = url.downloadUrl && !url.downloadUrl->isEmpty() ? canonicalText(DownloadContentStatus::ready)
                                                                    : canonicalText(DownloadContentStatus::missing);
    else
        url.status = canonicalText(downloadContentStatusFromApi(status));
    return url;
}

DownloadAvailabilityStatus readAvailability(const Json &object)
{
    DownloadAvailabilityStatus status;
    status.contentSha256 = text(object, "content_sha256");
    // Here a missing status becomes "unknown", as there is no URL to infer one from.
    status.status = canonicalText(downloadContentStatusFromApi(text(object, "status")));
    status.retryAfterSeconds = wire::asOptionalInt(wire::member(object, "retry_after_seconds"));
    return status;
}

// The statuses of wanted contents by their normalised hash: a later record replaces an
// earlier one and keeps its position.
class StatusTable
{
public:
    void enter(DownloadAvailabilityStatus status)
    {
        const QString key = statusKey(status.contentSha256);
        // A record without a hash cannot be matched to any content and is dropped.
        if (key.isEmpty())
            return;
        const auto found = m_positions.constFind(key);
        if (found != m_positions.cend()) {
            // The position stays valid because records are never removed. Entering "A", "B" and
            // then "a" leaves two records: the new "a" first, then "B".
            m_records[*found] = std::move(status);
            return;
        }
        // Must run before the append: the size at this moment is the index the new record will
        // get.
        m_positions.insert(key, m_records.size());
        m_records.append(std::move(status));
    }
    QList<DownloadAvailabilityStatus> records() const { return m_records; }

private:
    QList<DownloadAvailabilityStatus> m_records;
    QHash<QString, qsizetype> m_positions;
};

} // namespace

QString syncOperationTypeToApi(SyncOperationType type)
{
    switch (type) {
    case SyncOperationType::trackUpsert:
        return QStringLiteral("track_upsert");
    case SyncOperationType::trackDelete:
        return QStringLiteral("track_delete");
    case SyncOperationType::playlistUpsert:
        return QStringLiteral("playlist_upsert");
    case SyncOperationType::playlistDelete:
        return QStringLiteral("playlist_delete");
    case SyncOperationType::playlistItemAdd:
        return QStringLiteral("playlist_item_add");
    case SyncOperationType::playlistItemRemove:
        return QStringLiteral("playlist_item_remove");
    }
    // Reached only for a value outside the enumeration. A new type needs a case above and an entry
    // in the list of syncOperationTypeFromApi(), or it will not be recognised when read back.
    return {};
}

std::optional<SyncOperationType> syncOperationTypeFromApi(const QString &text)
{
    for (const SyncOperationType type : {SyncOperationType::trackUpsert, SyncOperationType::trackDelete,
                                         SyncOperationType::playlistUpsert, SyncOperationType::playlistDelete,
                                         SyncOperationType::playlistItemAdd, SyncOperationType::playlistItemRemove}) {
        // The match is exact, including case and spaces, unlike the one for download statuses.
        // Comparing against the writing function keeps both directions in step.
        if (syncOperationTypeToApi(type) == text)
            return type;
    }
    return std::nullopt;
}

Json SyncOperation::toJson() const
{
    Json json = Json::object();
    json["type"] = syncOperationTypeToApi(type).toStdString();
    json["payload"] = payload;
    return json;
}

DownloadContentStatus downloadContentStatusFromApi(const QString &text)
{
    const QString normalized = text.trimmed().toLower();
    for (const DownloadContentStatus status :
         {DownloadContentStatus::ready, DownloadContentStatus::pendingUpload, DownloadContentStatus::expired,
          DownloadContentStatus::missing, DownloadContentStatus::unrecoverable}) {
        if (canonicalText(status) == normalized)
            return status;
    }
    // Words that match no listed status end here, and so does the word "unknown" itself, which is
    // why the list leaves it out.
    return DownloadContentStatus::unknown;
}

QString canonicalText(DownloadContentStatus status)
{
    switch (status) {
    case DownloadContentStatus::ready:
        return QStringLiteral("ready");
    case DownloadContentStatus::pendingUpload:
        return QStringLiteral("pending_upload");
    case DownloadContentStatus::expired:
        return QStringLiteral("expired");
    case DownloadContentStatus::missing:
        return QStringLiteral("missing");
    case DownloadContentStatus::unrecoverable:
        return QStringLiteral("unrecoverable");
    case DownloadContentStatus::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

Json UploadedContent::toJson() const
{
    Json json = Json::object();
    json["content_sha256"] = contentSha256.toStdString();
    return json;
}

Json SyncRequest::toJson() const
{
    Json json = Json::object();
    // The cursor and limit are sent in every request; the members below appear only when they have
    // content.
    json["cursor"] = cursor;
    json["limit"] = kEventLimit;
    if (!operations.isEmpty()) {
        Json list = Json::array();
        for (const SyncOperation &operation : operations)
            list.push_back(operation.toJson());
        json["operations"] = std::move(list);
    }
    const auto texts = [](const QStringList &values) {
        Json list = Json::array();
        for (const QString &value : values)
            list.push_back(value.toStdString());
        return list;
    };
    if (!inventoryPrefixes.isEmpty())
        json["inventory_sha256_prefixes"] = texts(inventoryPrefixes);
    if (!uploaded.isEmpty()) {
        Json list = Json::array();
        for (const UploadedContent &content : uploaded)
            list.push_back(content.toJson());
        json["uploaded"] = std::move(list);
    }
    if (!wantDownloads.isEmpty())
        json["want_downloads"] = texts(wantDownloads);
    if (!downloadFailures.isEmpty())
        json["download_failures"] = texts(downloadFailures);
    return json;
}

SyncResult SyncResult::fromJson(const Json &answer)
{
    // wire::member() would read any other kind as an object without members, so without this check
    // a list or text would pass as an empty result.
    if (!answer.is_object())
        unreadable(QStringLiteral("it is not an object"));

    SyncResult result;
    for (const Json &element : listMember(answer, "events")) {
        // An element that is not an object is skipped, while a member of the wrong kind inside an
        // object still fails the whole answer.
        if (element.is_object())
            result.events.append(readEvent(element));
    }
    for (const Json &element : listMember(answer, "uploaded_ready")) {
        if (element.is_string())
            result.uploadedReady.append(fromStd(element.get<std::string>()));
    }
    for (const Json &element : listMember(answer, "republish_tasks")) {
        if (!element.is_object())
            continue;
        RepublishTask task;
        task.contentSha256 = text(element, "content_sha256");
        // A task without an intent is kept, with an empty upload URL and no headers.
        task.uploadIntent = readUploadIntent(objectMember(element, "upload_intent"));
        result.republishTasks.append(std::move(task));
    }

    // Gathers statuses from two sources: first the entries of "download_urls" that cannot be
    // downloaded now, then the separate status list, whose records replace earlier ones for the
    // same hash.
    StatusTable statuses;
    for (const Json &element : listMember(answer, "download_urls")) {
        if (!element.is_object())
            continue;
        ContentDownloadUrl url = readDownloadUrl(element);
        // Both conditions count: an entry marked "ready" but lacking a URL is recorded as a
        // status, still "ready", and not as a download.
        if (url.status == canonicalText(DownloadContentStatus::ready) && url.downloadUrl
            && !url.downloadUrl->isEmpty()) {
            result.downloadUrls.append(std::move(url));
            continue;
        }
        statuses.enter({url.contentSha256, url.status, url.retryAfterSeconds});
    }
    // The first of these names that is present wins, even with an empty list; the later names are
    // then not read. A null value passes the turn to the next name.
    for (const char *name : {"download_statuses", "want_download_statuses", "download_states"}) {
        const Json &list = listMember(answer, name);
        if (isAbsent(list))
            continue;
        for (const Json &element : list) {
            if (element.is_object())
                statuses.enter(readAvailability(element));
        }
        break;
    }
    result.downloadStatuses = statuses.records();

    result.latestCursor = wire::asInt(wire::member(answer, "latest_cursor"));
    result.nextCursor = wire::asInt(wire::member(answer, "next_cursor"));
    // "has_more" is the fallback, used when "has_more_events" is missing or cannot be read as a
    // yes or no.
    result.hasMoreEvents =
        wire::asBool(wire::member(answer, "has_more_events"), wire::asBool(wire::member(answer, "has_more")));
    return result;
}

namespace wire {

namespace {

// A finite number truncated towards zero, held within the range of qint64.
qint64 truncated(double number)
{
    // 2.7 becomes 2 and -2.7 becomes -2.
    const double whole = std::trunc(number);
    if (std::isnan(whole))
        return 0;
    // As a double this constant rounds up to 2^63, the first value too large for qint64, so ">="
    // is needed. Casting such a value would be undefined; 1e30 therefore gives the maximum.
    if (whole >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (whole <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

std::optional<qint64> numberValue(const Json &value)
{
    // Has to come before the integer test, which is also true for unsigned values. Reading a
    // number above the signed maximum as int64 would wrap it to a negative one; here it is held at
    // the maximum.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float())
        return truncated(value.get<double>());
    return std::nullopt;
}

} // namespace

// Only JSON numbers count: the text "5" gives 0 here but 5 in asOptionalInt().
qint64 asInt(const Json &value) { return numberValue(value).value_or(0); }

bool asBool(const Json &value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Any number other than zero is true, 0.5 included.
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        const QString text = fromStd(value.get<std::string>()).trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    // Reached for null, lists, objects and texts such as "yes".
    return fallback;
}

std::optional<qint64> asOptionalInt(const Json &value)
{
    if (const auto number = numberValue(value))
        return number;
    if (value.is_string()) {
        bool ok = false;
        // The whole text must be a decimal integer: " 30 " gives 30, while "30s" and "1.5" give
        // none. A text too large for qint64 also gives none, whereas a JSON number is clamped.
        const qint64 parsed = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

const Json &member(const Json &object, const char *name)
{
    // Anything but an object behaves as if the member were missing, so lookups can be chained
    // without checks.
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(name);
    // Both branches are references, so nothing is copied; the result is valid only as long as the
    // object is alive and unchanged.
    return it == object.end() ? nullJson() : *it;
}

} // namespace wire

} // namespace ondrel::services
