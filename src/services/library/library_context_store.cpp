#include "library_context_store.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "services/settings/json_file.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <limits>

namespace ondrel::services {

using models::LibraryContext;
using models::PlaybackScope;
using models::RepeatMode;
using nlohmann::ordered_json;
using namespace json_file;

namespace {

const ordered_json *member(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<qint64> integer(const ordered_json *value)
{
    if (value == nullptr || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value->get<qint64>();
}

PlaybackScope decodeScope(const ordered_json *value)
{
    if (value == nullptr || !value->is_object())
        return PlaybackScope::allTracks();
    const ordered_json *type = member(*value, "type");
    if (type == nullptr || !type->is_string() || type->get<std::string>() != "playlist")
        return PlaybackScope::allTracks();
    // A playlist scope without a usable id cannot name anything: treat it as unusable.
    const std::optional<qint64> playlistId = integer(member(*value, "playlistId"));
    return playlistId ? PlaybackScope::ofPlaylist(*playlistId) : PlaybackScope::allTracks();
}

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

bool continuesNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// The JSON text with every number beyond a double's range ("1e400", 400 digits) replaced by
// null. The JSON parser refuses the whole document for one such number; as null it is one
// member of the wrong type, and the other members are still read.
QByteArray withHugeNumbersAsNull(const QByteArray &content)
{
    QByteArray out;
    const qsizetype n = content.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n;) {
        if (content[i] == '"') {
            for (++i; i < n && content[i] != '"'; ++i) {
                if (content[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (!startsNumber(content[i])) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && continuesNumber(content[end]))
            ++end;
        double value = 0;
        const auto [rest, error] = std::from_chars(content.constData() + i, content.constData() + end, value);
        const QByteArrayView token(content.constData() + i, end - i);
        // Out of range with no negative exponent: too large, not too small (which reads as 0).
        if (error == std::errc::result_out_of_range && !token.contains("e-") && !token.contains("E-")) {
            out.append(content.constData() + copied, i - copied).append("null");
            copied = end;
        }
        i = end;
    }
    if (copied == 0)
        return content;
    return out.append(content.constData() + copied, n - copied);
}

// The position of the current track: both members integers, the position not negative.
std::optional<models::ResumePoint> decodeResume(const ordered_json &root)
{
    const std::optional<qint64> trackId = integer(member(root, "resumeTrackId"));
    const std::optional<qint64> position = integer(member(root, "resumePositionMs"));
    if (!trackId || !position || *position < 0)
        return std::nullopt;
    return models::ResumePoint{*trackId, *position};
}

// Content that exists but that decode() would not read at all (not JSON, not an object).
bool isUnreadable(const QByteArray &content)
{
    if (isBlank(content))
        return false;
    try {
        const QByteArray text = withHugeNumbersAsNull(content);
        return !ordered_json::parse(text.constBegin(), text.constEnd()).is_object();
    } catch (const ordered_json::exception &) {
        return true;
    }
}

} // namespace

LibraryContext LibraryContextStore::decode(const QByteArray &content)
{
    LibraryContext context;
    ordered_json root;
    try {
        const QByteArray text = withHugeNumbersAsNull(content);
        root = ordered_json::parse(text.constBegin(), text.constEnd());
    } catch (const ordered_json::exception &e) {
        qCWarning(lcLibrary).noquote() << "Unreadable playback context, using the default:" << printableText(e.what());
        return context;
    }
    if (!root.is_object())
        return context;

    if (const ordered_json *v = member(root, "lastHash"); v && v->is_string())
        context.lastHash = fromStd(v->get<std::string>());
    if (const ordered_json *v = member(root, "repeatMode"); v && v->is_string() && v->get<std::string>() == "one")
        context.repeatMode = RepeatMode::one;
    if (const ordered_json *v = member(root, "shuffleEnabled"); v && v->is_boolean())
        context.shuffleEnabled = v->get<bool>();
    context.scope = decodeScope(member(root, "scope"));
    if (const ordered_json *v = member(root, "queueIds"); v && v->is_array()) {
        for (const ordered_json &element : *v) {
            if (const std::optional<qint64> id = integer(&element))
                context.queueIds.push_back(*id);
        }
    }
    context.currentIndex = integer(member(root, "currentIndex")).value_or(0);
    context.lastPlayedTrackId = integer(member(root, "lastPlayedTrackId"));
    if (const ordered_json *v = member(root, "volume"); v && v->is_number())
        context.volume = v->get<double>();
    context.resume = decodeResume(root);
    return context;
}

QByteArray LibraryContextStore::encode(const LibraryContext &context)
{
    ordered_json root = ordered_json::object();
    root["lastHash"] = context.lastHash ? ordered_json(toStd(*context.lastHash)) : ordered_json(nullptr);
    root["repeatMode"] = context.repeatMode == RepeatMode::one ? "one" : "all";
    root["shuffleEnabled"] = context.shuffleEnabled;
    ordered_json scope = ordered_json::object();
    const bool playlist = context.scope.type == models::ScopeType::playlist;
    scope["type"] = playlist ? "playlist" : "all";
    scope["playlistId"] =
        playlist && context.scope.playlistId ? ordered_json(*context.scope.playlistId) : ordered_json(nullptr);
    root["scope"] = std::move(scope);
    ordered_json queue = ordered_json::array();
    for (qint64 id : context.queueIds)
        queue.push_back(id);
    root["queueIds"] = std::move(queue);
    root["currentIndex"] = context.currentIndex;
    root["lastPlayedTrackId"] =
        context.lastPlayedTrackId ? ordered_json(*context.lastPlayedTrackId) : ordered_json(nullptr);
    if (context.volume)
        root["volume"] = *context.volume;
    // Members added after the first release come last, and only when there is something to say.
    if (context.resume) {
        root["resumeTrackId"] = context.resume->trackId;
        root["resumePositionMs"] = context.resume->positionMs;
    }
    return prettyJson(root);
}

LibraryContext LibraryContextStore::load(const QString &storagePath) const
{
    std::optional<QByteArray> content;
    try {
        m_storage.metaFolder(storagePath, QString(), false);
        content = readIfExists(m_storage.contextFilePath(storagePath));
    } catch (const FileError &e) {
        // The storage must still open; the next save replaces the file.
        qCWarning(lcLibrary).noquote() << "Cannot read the playback context, using the default:"
                                       << printableText(e.what());
        return {};
    }
    if (!content || isBlank(*content))
        return {};
    return decode(*content);
}

void LibraryContextStore::save(const QString &storagePath, const LibraryContext &context) const
{
    if (!QFileInfo(storagePath).isDir() && !QDir().mkpath(storagePath))
        throw FileError(storagePath, QStringLiteral("Cannot create folder"));
    m_storage.metaFolder(storagePath, QString(), true);
    const QString file = m_storage.contextFilePath(storagePath);
    try {
        requireRegularFileOrNothing(file);
        if (const std::optional<QByteArray> current = readIfExists(file); current && isUnreadable(*current))
            throw FileError(file, QStringLiteral("Not a JSON object"));
    } catch (const FileError &e) {
        // A link or FIFO in the file's place is moved aside, never written through; a file
        // that cannot be read is kept beside it before it is replaced.
        qCWarning(lcLibrary).noquote() << "Kept the unusable playback context as"
                                       << printableText(keepUnreadableCopy(file)) << "-" << printableText(e.what());
    }
    writeAtomically(file, encode(context), false);
}

} // namespace ondrel::services
