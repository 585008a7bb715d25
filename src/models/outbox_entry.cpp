/*
 * Builds the JSON text stored with outbox entries and turns a stored status number into its enum.
 * Each payload function fills an ordered_json object, converts strings through utf8 and finishes
 * in compact. ordered_json keeps insertion order, so the order of the assignments is the order of
 * keys in the output.
 */
#include "outbox_entry.h"

#include "platform/path_rules.h"

#include <nlohmann/json.hpp>

namespace ondrel::models {

using nlohmann::ordered_json;

// Unknown values count as pending along with 0, so 7 yields pending and not an error.
OutboxStatus outboxStatusFromByte(qint64 value)
{
    switch (value) {
    case 1:
        return OutboxStatus::sent;
    case 2:
        return OutboxStatus::failed;
    default:
        return OutboxStatus::pending;
    }
}

namespace outbox_payload {

namespace {

std::string utf8(const QString &s) { return s.toStdString(); }

QString compact(const ordered_json &object) { return QString::fromStdString(object.dump()); }

} // namespace

// Writes UTC with three fractional digits, or six when microseconds remain: 250000 µs gives
// ".250Z", 250001 gives ".250001Z". floor, unlike truncation, keeps the time of day non-negative
// before 1970.
QString formatTimestamp(Timestamp timestamp)
{
    using namespace std::chrono;
    const auto day = floor<days>(timestamp);
    const year_month_day date{day};
    const hh_mm_ss time{timestamp - day};
    const auto micros = time.subseconds().count();
    QString text = QString::asprintf("%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(date.year()), unsigned(date.month()),
                                     unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                                     int(time.seconds().count()), int(micros / 1000));
    if (micros % 1000 != 0)
        text += QString::asprintf("%03d", int(micros % 1000));
    text += QLatin1Char('Z');
    return text;
}

QString trackUpsert(const Track &track)
{
    const platform::PathRules &rules = platform::PathRules::native();
    // The path's extension, minus its first character, is used only when format is unset; a format
    // that is set but empty stays empty.
    QString format = track.format.value_or(rules.extension(track.path).mid(1)).toLower();
    ordered_json payload = ordered_json::object();
    payload["track_uid"] = utf8(track.trackUid);
    payload["relative_path"] = utf8(track.path);
    payload["added_at"] = utf8(formatTimestamp(track.addedAt));
    payload["format"] = utf8(format);
    payload["size_bytes"] = track.size;
    payload["title"] = utf8(track.title);
    // A missing artist or duration keeps its key with a null value.
    payload["artist"] = track.artist ? ordered_json(utf8(*track.artist)) : ordered_json(nullptr);
    payload["duration_ms"] = track.durationMs ? ordered_json(*track.durationMs) : ordered_json(nullptr);
    payload["filename"] = utf8(rules.basename(track.path));
    payload["has_local_file"] = true;
    // Unlike artist, a missing or empty hash leaves the key out entirely.
    if (track.contentSha256 && !track.contentSha256->isEmpty())
        payload["content_sha256"] = utf8(*track.contentSha256);
    return compact(payload);
}

QString trackDelete(const QString &trackUid)
{
    ordered_json payload = ordered_json::object();
    payload["track_uid"] = utf8(trackUid);
    return compact(payload);
}

QString playlistUpsert(const QString &playlistUid, const QString &name)
{
    ordered_json payload = ordered_json::object();
    payload["playlist_uid"] = utf8(playlistUid);
    payload["name"] = utf8(name);
    return compact(payload);
}

QString playlistDelete(const QString &playlistUid)
{
    ordered_json payload = ordered_json::object();
    payload["playlist_uid"] = utf8(playlistUid);
    return compact(payload);
}

QString playlistItemAdd(const QString &playlistUid, const QString &trackUid, Timestamp addedAt)
{
    ordered_json payload = ordered_json::object();
    payload["playlist_uid"] = utf8(playlistUid);
    payload["track_uid"] = utf8(trackUid);
    payload["added_at"] = utf8(formatTimestamp(addedAt));
    return compact(payload);
}

// Unlike playlistItemAdd, this carries no time, just the pair of identifiers.
QString playlistItemRemove(const QString &playlistUid, const QString &trackUid)
{
    ordered_json payload = ordered_json::object();
    payload["playlist_uid"] = utf8(playlistUid);
    payload["track_uid"] = utf8(trackUid);
    return compact(payload);
}

} // namespace outbox_payload
} // namespace ondrel::models
