#include "library_context_store.h"

#include "config/log_categories.h"
#include "services/settings/json_file.h"

#include <QDebug>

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

} // namespace

LibraryContext LibraryContextStore::decode(const QByteArray &content)
{
    LibraryContext context;
    ordered_json root;
    try {
        root = ordered_json::parse(content.constBegin(), content.constEnd());
    } catch (const ordered_json::exception &e) {
        qCWarning(lcLibrary).noquote() << "Unreadable playback context, using the default:" << e.what();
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
    return prettyJson(root);
}

LibraryContext LibraryContextStore::load(const QString &storagePath) const
{
    std::optional<QByteArray> content;
    try {
        content = readIfExists(m_storage.contextFilePath(storagePath));
    } catch (const FileError &e) {
        // The storage must still open; the next save replaces the file.
        qCWarning(lcLibrary).noquote() << "Cannot read the playback context, using the default:" << e.what();
        return {};
    }
    if (!content || isBlank(*content))
        return {};
    return decode(*content);
}

void LibraryContextStore::save(const QString &storagePath, const LibraryContext &context) const
{
    writeAtomically(m_storage.contextFilePath(storagePath), encode(context));
}

} // namespace ondrel::services
