// Library edits from the command line, through the player's own edit operations (so that they
// reach the other devices as the player's edits do), and the playlists of a folder.
//   playlists FOLDER                         one JSON object per playlist with its tracks' paths
//   playlist-create FOLDER NAME
//   playlist-rename FOLDER PLAYLIST NAME
//   playlist-add FOLDER PLAYLIST TRACK_PATH
//   playlist-remove FOLDER PLAYLIST TRACK_PATH
//   playlist-delete FOLDER PLAYLIST
//   track-delete FOLDER TRACK_PATH          deletes the track and its file
// PLAYLIST is a playlist's name; TRACK_PATH a track's path as `tracks` prints it.
#include "cli_commands.h"
#include "cli_session.h"
#include "cli_storage.h"

#include "state/library_controller.h"

#include <QDir>

namespace ondrel::cli {

namespace {

using nlohmann::ordered_json;

// Returns a reference into the library's own list, so callers take the id or a copy before they
// run an edit that can change that list.
const models::Track &trackAt(const state::LibraryState &library, const QString &path)
{
    // Both sides are brought to forward slashes, so on Windows a path typed with backslashes
    // matches too. Otherwise the match is exact, including upper and lower case.
    const QString wanted = QDir::fromNativeSeparators(path.trimmed());
    for (const models::Track &track : library.tracks)
        if (QDir::fromNativeSeparators(track.path) == wanted)
            return track;
    throw CliError("No track at " + path.toStdString());
}

// Finds a playlist by its exact name; the argument is not trimmed here. The reference points into
// the library's state and should not be held across an edit.
const models::Playlist &playlistNamed(const state::LibraryState &library, const QString &name)
{
    const models::Playlist *found = nullptr;
    for (const models::Playlist &playlist : library.playlists) {
        if (playlist.name != name)
            continue;
        // Names need not be unique in the list, so the search goes on after the first match and
        // refuses to guess between two playlists.
        if (found)
            throw CliError("More than one playlist is named " + name.toStdString());
        found = &playlist;
    }
    if (!found)
        throw CliError("No playlist named " + name.toStdString());
    return *found;
}

ordered_json playlistJson(const state::LibraryState &library, const models::Playlist &playlist)
{
    ordered_json o = ordered_json::object();
    o["id"] = playlist.id;
    o["playlistUid"] = playlist.playlistUid.toStdString();
    o["name"] = playlist.name.toStdString();
    ordered_json paths = ordered_json::array();
    // The outer loop follows the playlist's entries, so paths come out in playlist order and a
    // track entered twice is printed twice. An entry whose track is not in the library's list adds
    // nothing.
    for (const models::PlaylistEntry &entry : playlist.entries)
        for (const models::Track &track : library.tracks)
            if (track.id == entry.trackId)
                paths.push_back(track.path.toStdString());
    o["tracks"] = paths;
    return o;
}

// The library of FOLDER opened in the per-user folder's registry.
state::LibraryController &openLibrary(CliSession &session, const QString &folder)
{
    session.openStorage(folder);
    return session.library();
}

// Adapts deleteTracks(), which yields a list, to the Task<> without a result that
// runToCompletion() accepts. The list goes out through `kept`, which must outlive the coroutine;
// the caller ensures this by blocking until it ends.
QCoro::Task<> deleteTrack(state::LibraryController &library, qint64 id, QList<models::Track> &kept)
{
    QList<qint64> ids{id};
    kept = co_await library.deleteTracks(std::move(ids));
}

} // namespace

int runPlaylists(const QStringList &arguments)
{
    // The session owns the controllers, so it must outlive the state reference taken from it
    // below.
    CliSession session(globalOptions());
    const state::LibraryState &library = openLibrary(session, arguments.at(0)).state();
    for (const models::Playlist &playlist : library.playlists)
        printJsonLine(playlistJson(library, playlist));
    return 0;
}

int runPlaylistCreate(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::LibraryController &library = openLibrary(session, arguments.at(0));
    const QString name = arguments.at(1).trimmed();
    // Tested after trimming, so a name of blanks alone is refused before anything is changed.
    if (name.isEmpty())
        throw CliError("A playlist name is required");
    runToCompletion(library.createPlaylist(name, {}));
    // The playlist is looked up afresh after the edit, so the output shows what the controller now
    // holds, including the new id.
    printJsonLine(playlistJson(library.state(), playlistNamed(library.state(), name)));
    return 0;
}

int runPlaylistRename(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::LibraryController &library = openLibrary(session, arguments.at(0));
    // Only the id is kept, because the rename can invalidate a reference into the state and makes
    // the old name useless for finding the playlist.
    const qint64 id = playlistNamed(library.state(), arguments.at(1)).id;
    const QString name = arguments.at(2).trimmed();
    if (name.isEmpty())
        throw CliError("A playlist name is required");
    runToCompletion(library.renamePlaylist(id, name));
    // Searches by the new, trimmed name, which is the one passed to the controller.
    printJsonLine(playlistJson(library.state(), playlistNamed(library.state(), name)));
    return 0;
}

int runPlaylistAdd(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::LibraryController &library = openLibrary(session, arguments.at(0));
    const qint64 id = playlistNamed(library.state(), arguments.at(1)).id;
    // The track is resolved while the argument list is built, so an unknown path throws before the
    // edit starts.
    runToCompletion(library.addTracksToPlaylist(id, {trackAt(library.state(), arguments.at(2)).id}));
    printJsonLine(playlistJson(library.state(), playlistNamed(library.state(), arguments.at(1))));
    return 0;
}

int runPlaylistRemove(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::LibraryController &library = openLibrary(session, arguments.at(0));
    const qint64 id = playlistNamed(library.state(), arguments.at(1)).id;
    // The path is looked up in the whole library, not in the playlist, so a track outside the
    // playlist passes this lookup as well.
    runToCompletion(library.removeTracksFromPlaylist(id, {trackAt(library.state(), arguments.at(2)).id}));
    printJsonLine(playlistJson(library.state(), playlistNamed(library.state(), arguments.at(1))));
    return 0;
}

int runPlaylistDelete(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::LibraryController &library = openLibrary(session, arguments.at(0));
    const qint64 id = playlistNamed(library.state(), arguments.at(1)).id;
    runToCompletion(library.deletePlaylists({id}));
    // The playlist can no longer be read back from the state, so the output repeats the name that
    // was given.
    ordered_json o = ordered_json::object();
    o["deleted"] = arguments.at(1).toStdString();
    printJsonLine(o);
    return 0;
}

int runTrackDelete(const QStringList &arguments)
{
    CliSession session(globalOptions());
    state::LibraryController &library = openLibrary(session, arguments.at(0));
    // A copy, not a reference: the record is printed after the deletion, when the library may no
    // longer hold it.
    const models::Track track = trackAt(library.state(), arguments.at(1));
    QList<models::Track> kept;
    runToCompletion(deleteTrack(library, track.id, kept));
    // Just one id was passed, so a non-empty list means this track was kept. The command then
    // fails instead of printing the record as deleted.
    if (!kept.isEmpty())
        throw CliError("The file of " + arguments.at(1).toStdString() + " could not be deleted");
    printJsonLine(trackJson(track));
    return 0;
}

} // namespace ondrel::cli
