/*
 * Keeps the library of one storage (tracks, playlists, outbox entries, sync cursors and a small
 * flag table) in a single SQLite file. openDatabase checks the folder, proves it writable, opens a
 * connection, configures it and brings the schema up to date. Only then can the other methods
 * reach it through connection(), which throws while nothing is open. The put methods insert or
 * overwrite rows by id and return the ids; the read methods run a SELECT and decode each row by
 * column position. The column macros, the bind lists and the read functions therefore depend on
 * one shared order, and a change to one needs the same change in the others.
 */
#include "library_database.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "services/settings/json_file.h"
#include "services/sqlite/sqlite_error.h"
#include "services/sqlite/sqlite_statement.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ondrel::services {

using models::OutboxEntry;
using models::Playlist;
using models::PlaylistEntry;
using models::SyncStateEntity;
using models::Timestamp;
using models::Track;
using models::timestampFromMicros;
using models::toMicros;
using sqlite::Statement;

namespace {

// Step N of the schema brings user_version from N-1 to N. Steps are only ever appended.
const char *const kMigrations[] = {
    // 1: the four collections.
    R"sql(
    CREATE TABLE tracks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        added_at INTEGER NOT NULL,
        artist TEXT,
        artwork_path TEXT,
        content_sha256 TEXT,
        duration_ms INTEGER,
        format TEXT,
        has_local_file INTEGER NOT NULL DEFAULT 1,
        modified_at INTEGER NOT NULL,
        path TEXT NOT NULL DEFAULT '',
        size INTEGER NOT NULL,
        storage_ready INTEGER NOT NULL DEFAULT 1,
        title TEXT NOT NULL DEFAULT '',
        track_uid TEXT NOT NULL DEFAULT ''
    );
    CREATE UNIQUE INDEX tracks_track_uid ON tracks (track_uid);
    CREATE INDEX tracks_path ON tracks (path);
    CREATE INDEX tracks_content_sha256 ON tracks (content_sha256);
    CREATE INDEX tracks_added_at ON tracks (added_at);

    CREATE TABLE playlists (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        created_at INTEGER NOT NULL,
        name TEXT NOT NULL DEFAULT '',
        playlist_uid TEXT NOT NULL DEFAULT '',
        updated_at INTEGER NOT NULL
    );
    CREATE UNIQUE INDEX playlists_playlist_uid ON playlists (playlist_uid);
    CREATE INDEX playlists_created_at ON playlists (created_at);

    -- Embedded in a playlist: no identity of its own, replaced with the playlist.
    CREATE TABLE playlist_entries (
        playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        added_at INTEGER NOT NULL,
        track_id INTEGER NOT NULL,
        track_uid TEXT,
        PRIMARY KEY (playlist_id, position)
    ) WITHOUT ROWID;

    CREATE TABLE outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        attempts INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        last_attempt_at INTEGER,
        local_storage_id TEXT NOT NULL DEFAULT '',
        op_type TEXT NOT NULL DEFAULT '',
        payload_json TEXT NOT NULL DEFAULT '',
        status INTEGER NOT NULL DEFAULT 0,
        vault_id TEXT NOT NULL DEFAULT ''
    );
    CREATE INDEX outbox_storage_vault_status ON outbox (local_storage_id, vault_id, status, created_at);
    CREATE INDEX outbox_vault_id ON outbox (vault_id);

    CREATE TABLE sync_states (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        device_uid TEXT NOT NULL DEFAULT '',
        last_cursor INTEGER NOT NULL DEFAULT 0,
        last_error TEXT,
        last_sync_at INTEGER,
        local_storage_id TEXT NOT NULL DEFAULT '',
        vault_id TEXT NOT NULL DEFAULT ''
    );
    CREATE UNIQUE INDEX sync_states_vault_device_storage ON sync_states (vault_id, device_uid, local_storage_id);
    CREATE INDEX sync_states_storage_device ON sync_states (local_storage_id, device_uid);
    )sql",
    // 2: the tracks still to download, found without reading every track (asked for by every
    // sync attempt).
    R"sql(
    CREATE INDEX tracks_pending_download ON tracks (added_at, id)
        WHERE has_local_file = 0 AND content_sha256 IS NOT NULL;
    )sql",
    // 3: album, album artist and track number of each track, read from its tags on this
    // device. The tracks of an older library were read without them: their tags are read
    // once more by the next scan (the flag goes with that scan's write).
    R"sql(
    ALTER TABLE tracks ADD COLUMN album TEXT;
    ALTER TABLE tracks ADD COLUMN album_artist TEXT;
    ALTER TABLE tracks ADD COLUMN track_number INTEGER;

    CREATE TABLE library_flags (
        name TEXT PRIMARY KEY NOT NULL,
        value INTEGER NOT NULL DEFAULT 1
    ) WITHOUT ROWID;
    INSERT INTO library_flags (name) SELECT 'tags_reread' WHERE EXISTS (SELECT 1 FROM tracks);
    )sql",
};
// Ties the number of steps to the version constant, so appending a step without raising
// kSchemaVersion, or the reverse, does not compile. migrate() relies on this when it indexes the
// array up to kSchemaVersion - 1.
static_assert(std::size(kMigrations) == LibraryDatabase::kSchemaVersion);

// The order is a contract: readTrack() reads these 17 columns by index 0 to 16, and TrackWriter
// binds its values in the same sequence. A new column goes at the end, together with a
// placeholder, an "excluded" assignment, a bound value and a line in readTrack().
#define TRACK_COLUMNS                                                                                                  \
    "id, added_at, artist, artwork_path, content_sha256, duration_ms, format, has_local_file, modified_at, "           \
    "path, size, storage_ready, title, track_uid, album, album_artist, track_number"
// Covers the playlists table alone; the entries live in playlist_entries and are read separately
// by entriesOf().
#define PLAYLIST_COLUMNS "id, created_at, name, playlist_uid, updated_at"
// Same contract as for tracks, here between putOutboxEntries() and readOutboxEntry().
#define OUTBOX_COLUMNS                                                                                                 \
    "id, attempts, created_at, last_attempt_at, local_storage_id, op_type, payload_json, status, vault_id"
// Same contract again, between putSyncState() and readSyncState().
#define SYNC_STATE_COLUMNS "id, device_uid, last_cursor, last_error, last_sync_at, local_storage_id, vault_id"

// An id of 0 marks a row that was not stored yet. It is bound as NULL, for which SQLite assigns a
// fresh id; bound as a plain 0 it would become a real key, and each further new row would
// overwrite the one before.
std::optional<qint64> idOrNull(qint64 id) { return id == 0 ? std::nullopt : std::optional<qint64>(id); }

// Keeps "no time" as NULL in the column instead of turning it into the epoch, which is a valid
// time of its own.
std::optional<qint64> micros(const std::optional<Timestamp> &t)
{
    return t ? std::optional<qint64>(toMicros(*t)) : std::nullopt;
}

// The inverse of micros(): NULL comes back as an empty optional. Columns count from 0 here, while
// bound parameters count from 1.
std::optional<Timestamp> optionalTimestamp(const Statement &row, int column)
{
    const std::optional<qint64> value = row.optionalInt64(column);
    return value ? std::optional<Timestamp>(timestampFromMicros(*value)) : std::nullopt;
}

// Albums, artists, covers and formats repeat across the tracks of a library: those come from pools.
struct TrackPools
{
    sqlite::TextPool albums;
    sqlite::TextPool artists; // also album artists
    sqlite::TextPool covers;
    sqlite::TextPool formats;
};

// Decodes the row the statement stands on, which must have been selected with TRACK_COLUMNS. Only
// texts likely to repeat go through the pools; path, title, hash and uid tend to differ from track
// to track and are read directly. For the pools to be of use, the caller passes the same ones for
// every row of a result.
Track readTrack(const Statement &row, TrackPools &pools)
{
    Track t;
    t.id = row.int64(0);
    t.addedAt = timestampFromMicros(row.int64(1));
    t.artist = row.optionalText(2, pools.artists);
    t.artworkPath = row.optionalText(3, pools.covers);
    t.contentSha256 = row.optionalText(4);
    t.durationMs = row.optionalInt64(5);
    t.format = row.optionalText(6, pools.formats);
    t.hasLocalFile = row.int64(7) != 0;
    t.modifiedAt = timestampFromMicros(row.int64(8));
    t.path = row.text(9);
    t.size = row.int64(10);
    t.storageReady = row.int64(11) != 0;
    t.title = row.text(12);
    t.trackUid = row.text(13);
    t.album = row.optionalText(14, pools.albums);
    t.albumArtist = row.optionalText(15, pools.artists);
    // NULL leaves the field as a new Track has it, so a missing track number is not confused with
    // a stored 0.
    if (const std::optional<qint64> number = row.optionalInt64(16))
        t.trackNumber = int(*number);
    return t;
}

// Leaves the entries empty; loadPlaylists() and playlists() fill them in afterwards.
Playlist readPlaylist(const Statement &row)
{
    Playlist p;
    p.id = row.int64(0);
    p.createdAt = timestampFromMicros(row.int64(1));
    p.name = row.text(2);
    p.playlistUid = row.text(3);
    p.updatedAt = timestampFromMicros(row.int64(4));
    return p;
}

OutboxEntry readOutboxEntry(const Statement &row)
{
    OutboxEntry e;
    e.id = row.int64(0);
    e.attempts = row.int64(1);
    e.createdAt = timestampFromMicros(row.int64(2));
    e.lastAttemptAt = optionalTimestamp(row, 3);
    e.localStorageId = row.text(4);
    e.opType = row.text(5);
    e.payloadJson = row.text(6);
    // The column holds a plain number, so the conversion also has to cope with values that are no
    // known status; pendingOutbox() treats such rows as pending.
    e.status = models::outboxStatusFromByte(row.int64(7));
    e.vaultId = row.text(8);
    return e;
}

SyncStateEntity readSyncState(const Statement &row)
{
    SyncStateEntity s;
    s.id = row.int64(0);
    s.deviceUid = row.text(1);
    s.lastCursor = row.int64(2);
    s.lastError = row.optionalText(3);
    s.lastSyncAt = optionalTimestamp(row, 4);
    s.localStorageId = row.text(5);
    s.vaultId = row.text(6);
    return s;
}

// Reads until the statement has no more rows, giving an empty list when there were none. The
// callback runs while the statement stands on its row, so it has to take what it needs before the
// next step. T cannot be deduced from the arguments and is named at the call, as in
// collect<Playlist>(...).
template <typename T, typename Read>
QList<T> collect(Statement &statement, Read read)
{
    QList<T> rows;
    while (statement.step())
        rows.push_back(read(statement));
    return rows;
}

// Does the work of collect() for tracks, with one set of pools that lives across all rows, so that
// a text met in the first row can be reused in the last.
QList<Track> collectTracks(Statement &statement)
{
    TrackPools pools;
    QList<Track> rows;
    while (statement.step())
        rows.push_back(readTrack(statement, pools));
    return rows;
}

// For lookups of a single row, where there are no other rows to share texts with.
Track readTrack(const Statement &row)
{
    TrackPools pools;
    return readTrack(row, pools);
}

// The id under which an upsert stored its row: the given one, or the one just assigned.
qint64 storedId(sqlite::Connection &connection, qint64 givenId)
{
    // The assigned id must be asked for right after the insert, before another insert on this
    // connection replaces it. It is of no use for a given id: an upsert that ends as an update
    // assigns no new row id, so the connection would still report that of an earlier insert.
    return givenId != 0 ? givenId : connection.lastInsertRowId();
}

} // namespace

// The message ends without a colon when the system gave no reason. m_osError keeps that reason on
// its own, apart from the composed sentence.
MetadataNotWritableError::MetadataNotWritableError(const QString &dir, const QString &osError)
    : FileError(dir, osError.isEmpty() ? QStringLiteral("Storage metadata directory is not writable")
                                       : QStringLiteral("Storage metadata directory is not writable: ") + osError),
      m_osError(osError)
{}

LibraryDatabase::LibraryDatabase(StorageService storage) : m_storage(storage) {}

// An exception leaving a destructor would end the process, so a failed close is only logged here.
// Callers who need to know about it call closeDatabase() themselves.
LibraryDatabase::~LibraryDatabase()
{
    try {
        closeDatabase();
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Closing the library database failed:" << printableText(e.what());
    }
}

sqlite::Connection &LibraryDatabase::connection()
{
    // A logic_error, not an sqlite::Error: using the object before openDatabase() or after
    // closeDatabase() is a mistake in the calling code, not a failure of the file.
    if (!m_connection)
        throw std::logic_error("The library database is not open");
    return *m_connection;
}

// The members are set only as the last step, so an exception from any check, from configure() or
// from migrate() leaves the object closed. The database of another storage is closed before the
// checks start and does not come back if they fail.
void LibraryDatabase::openDatabase(const QString &storagePath)
{
    const QString dir = m_storage.dbDirPath(storagePath);
    // Opening the same storage again is a no-op: the connection stays, with no new probe and no
    // new look at the schema version.
    if (m_connection && m_dir == dir)
        return;
    closeDatabase();

    // The metadata folder rule: ".ondrel" and "db" real folders (FileError for a link or a
    // file there), the database and its companions regular files or absent.
    m_storage.metaFolder(storagePath, QStringLiteral("db"), false);
    // The overload with an error code does not throw for file system errors, so they can be
    // reported as MetadataNotWritableError. A folder that already exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(dir.toStdU16String(), error);
    if (error)
        throw MetadataNotWritableError(dir, QString::fromLocal8Bit(error.message()));
    const QString file = QDir(dir).filePath(QString::fromLatin1(kFileName));
    // The empty suffix stands for the database file itself, the others for the files SQLite keeps
    // beside it. They are checked before the connection exists, because SQLite would otherwise
    // open whatever is found under those names.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        json_file::requireRegularFileOrNothing(file + QLatin1String(suffix));
    // Done before SQLite touches the folder, so a read-only or full disk is reported with the
    // system's own reason and not as a database error.
    writeProbe(dir);

    // Held in a local until it is fully set up; if a later step throws, the unfinished connection
    // is destroyed with it.
    auto connection = std::make_unique<sqlite::Connection>(file);
    try {
        // Has to come before migrate(): the busy timeout then covers the migration too, and SQLite
        // ignores a change of foreign_keys inside a transaction.
        configure(*connection);
        migrate(*connection);
    } catch (const sqlite::Error &e) {
        // "file is not a database" names the file: the user sees which one to look at.
        throw sqlite::Error(e.code(), e.message(),
                            QStringLiteral("Cannot open the library database ") + printableText(file));
    }
    m_connection = std::move(connection);
    m_dir = dir;
}

void LibraryDatabase::closeDatabase()
{
    // The members are cleared before close() is called, so the object counts as closed even if
    // close() throws. A second call finds nothing to close and returns.
    std::unique_ptr<sqlite::Connection> connection = std::move(m_connection);
    m_dir.reset();
    if (connection)
        connection->close();
}

// Creates a small file, forces it to disk and removes it again; a failure at any of these stages
// throws. The current time in microseconds is part of the name, which keeps a probe from meeting a
// file left by an earlier one.
void LibraryDatabase::writeProbe(const QString &dir) const
{
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    const QString path =
        QDir(dir).filePath(QString::fromLatin1(kWriteProbePrefix) + QString::number(qint64(now.count())));
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw MetadataNotWritableError(dir, probe.errorString());
    // QFile buffers, so a successful write() alone proves little: flush() hands the bytes to the
    // system, and the sync below makes it put them on the disk. The chain stops at the first stage
    // that fails.
    bool written = probe.write("ok", 2) == 2 && probe.flush();
#ifdef Q_OS_WIN
    written = written && _commit(probe.handle()) == 0;
#else
    written = written && ::fsync(probe.handle()) == 0;
#endif
    // Taken before close() and remove(), which can replace the error text of the file object.
    const QString writeError = written ? QString() : probe.errorString();
    probe.close();
    // Removal is tried even after a failed write, so that no probe file stays behind. If both
    // fail, the removal error is the one reported.
    if (!probe.remove()) {
        throw MetadataNotWritableError(dir, probe.errorString());
    }
    if (!written)
        throw MetadataNotWritableError(dir, writeError);
}

// WAL mode is recorded in the database file, but the other settings belong to the connection and
// must be made each time one is opened.
void LibraryDatabase::configure(sqlite::Connection &connection)
{
    // Set first, so that the statements after it already wait up to two seconds for a lock held by
    // another connection before they fail.
    connection.execute("PRAGMA busy_timeout = 2000");
    connection.execute("PRAGMA journal_mode = WAL");
    // In WAL mode NORMAL survives a crash of the process; only a power cut may lose the
    // last commits, never the file's integrity.
    connection.execute("PRAGMA synchronous = NORMAL");
    // SQLite leaves foreign keys unenforced by default. Without this, ON DELETE CASCADE would do
    // nothing and deleted playlists would leave their entries behind.
    connection.execute("PRAGMA foreign_keys = ON");
}

// A new file reports version 0 and runs steps 1, 2 and 3; a file at version 2 runs only step 3,
// which is kMigrations[2]; a file at version 3 runs none. Each step is committed together with its
// version number, so after an interruption the next opening resumes at the step that did not
// finish.
void LibraryDatabase::migrate(sqlite::Connection &connection)
{
    Statement read(connection, "PRAGMA user_version");
    const int version = read.step() ? int(read.int64(0)) : 0;
    // Ends the read, so that no active statement is left on the connection when the steps change
    // the schema.
    read.reset();
    // A file from a newer schema is refused before any step runs, since its tables may not fit the
    // queries here.
    if (version > kSchemaVersion)
        throw sqlite::Error(
            0, QStringLiteral("schema version %1 is newer than this application's %2").arg(version).arg(kSchemaVersion),
            QStringLiteral("Opening ") + connection.filePath());
    for (int step = version + 1; step <= kSchemaVersion; ++step) {
        sqlite::Transaction transaction(connection);
        connection.execute(kMigrations[step - 1]);
        connection.execute(("PRAGMA user_version = " + QByteArray::number(step)).constData());
        transaction.commit();
        qCDebug(lcLibrary).noquote() << "Library database migrated to version" << step
                                     << printableText(connection.filePath());
    }
}

// The statement must have exactly one parameter, the id. changes() speaks of the latest statement
// only, hence the sum: ids {5, 5, 9} with just 5 stored give 1 + 0 + 0 = 1. Unknown and repeated
// ids are no error.
int LibraryDatabase::deleteByIds(const char *sql, const QList<qint64> &ids)
{
    return write([&] {
        Statement statement(connection(), sql);
        int deleted = 0;
        for (qint64 id : ids) {
            statement.bind(1, id).run();
            deleted += connection().changes();
        }
        return deleted;
    });
}

// Two numbers are needed to notice every change: the total counts rows changed through this
// connection, while data_version moves only when another connection commits. Both are relative to
// the open connection, so marks taken before and after a reopening cannot be compared.
LibraryDatabase::ChangeMark LibraryDatabase::changeMark()
{
    // Without an open database the mark is a default one; asking for it does not throw.
    if (!isOpen())
        return {};
    Statement version(connection(), "PRAGMA data_version");
    return {connection().totalChanges(), version.step() ? version.int64(0) : 0};
}

// ---- Tracks ----

qint64 LibraryDatabase::putTrack(const Track &track) { return putTracks({track}).front(); }

// Prepares the upsert once for any number of put() calls. Only a conflict on id turns into an
// update; a track_uid already held by another row breaks the unique index and raises an error. An
// update overwrites every column, so a field left empty in the Track erases the stored value. The
// database must be open here and stay open while the writer is used.
LibraryDatabase::TrackWriter::TrackWriter(LibraryDatabase &db)
    : m_db(db), m_statement(std::make_unique<Statement>(db.connection(),
                                                        "INSERT INTO tracks (" TRACK_COLUMNS ") "
                                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                                        "ON CONFLICT (id) DO UPDATE SET "
                                                        "added_at = excluded.added_at, artist = excluded.artist, "
                                                        "artwork_path = excluded.artwork_path, "
                                                        "content_sha256 = excluded.content_sha256, "
                                                        "duration_ms = excluded.duration_ms, format = excluded.format, "
                                                        "has_local_file = excluded.has_local_file, "
                                                        "modified_at = excluded.modified_at, path = excluded.path, "
                                                        "size = excluded.size, storage_ready = excluded.storage_ready, "
                                                        "title = excluded.title, track_uid = excluded.track_uid, "
                                                        "album = excluded.album, album_artist = excluded.album_artist, "
                                                        "track_number = excluded.track_number"))
{}

// Defined here, where Statement is a complete type, as destroying the unique_ptr requires.
LibraryDatabase::TrackWriter::~TrackWriter() = default;

qint64 LibraryDatabase::TrackWriter::put(const Track &t)
{
    // The values follow TRACK_COLUMNS one by one. A non-zero id with no row yet is inserted under
    // that very id.
    m_statement
        ->bindAll(idOrNull(t.id), toMicros(t.addedAt), t.artist, t.artworkPath, t.contentSha256, t.durationMs, t.format,
                  t.hasLocalFile, toMicros(t.modifiedAt), t.path, t.size, t.storageReady, t.title, t.trackUid, t.album,
                  t.albumArtist, t.trackNumber)
        .run();
    return storedId(m_db.connection(), t.id);
}

// Returns one id per track in the order given, which is what putTrack() relies on when it takes
// the front. If the same non-zero id occurs twice, the later track wins.
QList<qint64> LibraryDatabase::putTracks(const QList<Track> &tracks)
{
    return write([&] {
        TrackWriter writer(*this);
        QList<qint64> ids;
        ids.reserve(tracks.size());
        for (const Track &t : tracks)
            ids.push_back(writer.put(t));
        return ids;
    });
}

// Taking the front is valid because tracks() adds an element for every id, found or not.
std::optional<Track> LibraryDatabase::track(qint64 id) { return tracks({id}).front(); }

// The result matches ids position by position: for {7, 99, 7} with only 7 stored it is track 7, an
// empty optional and track 7 again.
QList<std::optional<Track>> LibraryDatabase::tracks(const QList<qint64> &ids)
{
    Statement statement(connection(), "SELECT " TRACK_COLUMNS " FROM tracks WHERE id = ?");
    QList<std::optional<Track>> found;
    found.reserve(ids.size());
    for (qint64 id : ids) {
        statement.bind(1, id);
        found.push_back(statement.step() ? std::optional<Track>(readTrack(statement)) : std::nullopt);
        // step() stopped on the row without reaching the end of the result, and SQLite refuses new
        // bindings on a statement in that state.
        statement.reset();
    }
    return found;
}

// The schema has no foreign key from playlist_entries to tracks, so playlist entries that name a
// deleted track stay in place.
int LibraryDatabase::deleteTracks(const QList<qint64> &ids)
{
    return deleteByIds("DELETE FROM tracks WHERE id = ?", ids);
}

// The text must select TRACK_COLUMNS in their order and have no parameters, as nothing is bound.
QList<Track> LibraryDatabase::queryTracks(const char *sql)
{
    Statement statement(connection(), sql);
    return collectTracks(statement);
}

QList<Track> LibraryDatabase::tracksNewestFirst()
{
    // The id decides between tracks added at the same microsecond, which keeps the order stable
    // from call to call.
    return queryTracks("SELECT " TRACK_COLUMNS " FROM tracks ORDER BY added_at DESC, id DESC");
}

QList<Track> LibraryDatabase::allTracks() { return queryTracks("SELECT " TRACK_COLUMNS " FROM tracks ORDER BY id"); }

std::optional<Track> LibraryDatabase::trackByUid(const QString &trackUid)
{
    // The unique index on track_uid allows one match at most.
    Statement statement(connection(), "SELECT " TRACK_COLUMNS " FROM tracks WHERE track_uid = ? LIMIT 1");
    statement.bind(1, trackUid);
    return statement.step() ? std::optional<Track>(readTrack(statement)) : std::nullopt;
}

// The index on the hash is not unique: several tracks may hold the same content, and all are
// returned. Rows whose hash is NULL match no value.
QList<Track> LibraryDatabase::tracksByContentHash(const QString &contentSha256)
{
    Statement statement(connection(), "SELECT " TRACK_COLUMNS " FROM tracks WHERE content_sha256 = ? ORDER BY id");
    statement.bind(1, contentSha256);
    return collectTracks(statement);
}

// Oldest first, at most limit tracks; SQLite takes a negative limit as none. The WHERE clause
// repeats the condition of the partial index tracks_pending_download, because SQLite uses such an
// index only when the query implies its condition. The sort order is that of the index too, so the
// rows need no separate sorting.
QList<Track> LibraryDatabase::pendingDownloads(int limit)
{
    Statement statement(connection(), "SELECT " TRACK_COLUMNS " FROM tracks "
                                      "WHERE has_local_file = 0 AND content_sha256 IS NOT NULL "
                                      "ORDER BY added_at ASC, id ASC LIMIT ?");
    statement.bind(1, limit);
    return collectTracks(statement);
}

QList<Track> LibraryDatabase::localTracksWithContentHash()
{
    return queryTracks("SELECT " TRACK_COLUMNS " FROM tracks WHERE has_local_file = 1 AND content_sha256 IS NOT NULL "
                       "ORDER BY id");
}

// Passes on the path and hash row by row without building a list, which suits large libraries and
// searches that end early. The callback runs in the middle of the query and should not change the
// tracks table: SQLite does not define whether rows changed meanwhile still turn up.
void LibraryDatabase::visitLocalContentPaths(
    const std::function<bool(const QString &path, const QString &contentSha256)> &visit)
{
    Statement statement(connection(), "SELECT path, content_sha256 FROM tracks "
                                      "WHERE has_local_file = 1 AND content_sha256 IS NOT NULL ORDER BY id");
    while (statement.step()) {
        // A false from the callback means "enough" and ends the visit; it is not reported as an
        // error.
        if (!visit(statement.text(0), statement.text(1)))
            return;
    }
}

// The existence of the row is the flag; its value column is not looked at. Schema step 3 adds the
// row only if the library already had tracks, so a new library starts with nothing pending.
bool LibraryDatabase::tagRereadPending()
{
    Statement statement(connection(), "SELECT 1 FROM library_flags WHERE name = 'tags_reread'");
    return statement.step();
}

void LibraryDatabase::clearTagReread()
{
    // The row is deleted, not set to 0, since tagRereadPending() would still see it. Clearing a
    // flag that is not set does nothing.
    write([&] { connection().execute("DELETE FROM library_flags WHERE name = 'tags_reread'"); });
}

// ---- Playlists ----

qint64 LibraryDatabase::putPlaylist(const Playlist &playlist) { return putPlaylists({playlist}).front(); }

// A playlist is stored as a whole: its row is upserted, its old entries are deleted and the given
// ones inserted. Passing a playlist with an empty entry list therefore empties the stored one.
QList<qint64> LibraryDatabase::putPlaylists(const QList<Playlist> &playlists)
{
    return write([&] {
        Statement upsert(connection(), "INSERT INTO playlists (" PLAYLIST_COLUMNS ") VALUES (?, ?, ?, ?, ?) "
                                       "ON CONFLICT (id) DO UPDATE SET created_at = excluded.created_at, "
                                       "name = excluded.name, playlist_uid = excluded.playlist_uid, "
                                       "updated_at = excluded.updated_at");
        Statement clearEntries(connection(), "DELETE FROM playlist_entries WHERE playlist_id = ?");
        Statement insertEntry(connection(), "INSERT INTO playlist_entries "
                                            "(playlist_id, position, added_at, track_id, track_uid) "
                                            "VALUES (?, ?, ?, ?, ?)");
        QList<qint64> ids;
        ids.reserve(playlists.size());
        for (const Playlist &p : playlists) {
            upsert.bindAll(idOrNull(p.id), toMicros(p.createdAt), p.name, p.playlistUid, toMicros(p.updatedAt)).run();
            // Needed before the entries are written: a new playlist gets its id only from the
            // insert above, and the entries refer to it.
            const qint64 id = storedId(connection(), p.id);
            // Without this, the new entry at position 0 would collide with the old one on the
            // primary key (playlist_id, position).
            clearEntries.bind(1, id).run();
            // Positions come from the order of the list and are renumbered on every save, so three
            // entries get 0, 1 and 2 without gaps.
            qint64 position = 0;
            for (const PlaylistEntry &e : p.entries)
                insertEntry.bindAll(id, position++, toMicros(e.addedAt), e.trackId, e.trackUid).run();
            ids.push_back(id);
        }
        return ids;
    });
}

QList<PlaylistEntry> LibraryDatabase::entriesOf(qint64 playlistId)
{
    // The position is used for sorting only; the order of the returned list carries it from here
    // on.
    Statement statement(connection(), "SELECT added_at, track_id, track_uid FROM playlist_entries "
                                      "WHERE playlist_id = ? ORDER BY position");
    statement.bind(1, playlistId);
    return collect<PlaylistEntry>(statement, [](const Statement &row) {
        return PlaylistEntry{timestampFromMicros(row.int64(0)), row.int64(1), row.optionalText(2)};
    });
}

// The playlist rows are read to the end first, then the entries are fetched with one query per
// playlist: 20 playlists take 21 queries. A uid may be given only with a text that has one
// parameter for it, and must be given with such a text.
QList<Playlist> LibraryDatabase::loadPlaylists(const char *sql, const std::optional<QString> &uid)
{
    Statement statement(connection(), sql);
    if (uid)
        statement.bind(1, *uid);
    QList<Playlist> found = collect<Playlist>(statement, readPlaylist);
    for (Playlist &p : found)
        p.entries = entriesOf(p.id);
    return found;
}

std::optional<Playlist> LibraryDatabase::playlist(qint64 id) { return playlists({id}).front(); }

// Matches ids by position like tracks(), with an empty optional for each id that has no playlist.
QList<std::optional<Playlist>> LibraryDatabase::playlists(const QList<qint64> &ids)
{
    Statement statement(connection(), "SELECT " PLAYLIST_COLUMNS " FROM playlists WHERE id = ?");
    QList<std::optional<Playlist>> found;
    found.reserve(ids.size());
    for (qint64 id : ids) {
        statement.bind(1, id);
        std::optional<Playlist> p;
        if (statement.step()) {
            p = readPlaylist(statement);
            // entriesOf() uses a statement of its own, so the outer one keeps its place until the
            // reset below.
            p->entries = entriesOf(id);
        }
        statement.reset();
        found.push_back(std::move(p));
    }
    return found;
}

int LibraryDatabase::deletePlaylists(const QList<qint64> &ids)
{
    // The cascade depends on the foreign_keys setting made in configure(). The returned number
    // counts playlists, not the entries removed with them.
    return deleteByIds("DELETE FROM playlists WHERE id = ?", ids); // entries go with them
}

QList<Playlist> LibraryDatabase::playlistsNewestFirst()
{
    return loadPlaylists("SELECT " PLAYLIST_COLUMNS " FROM playlists ORDER BY created_at DESC");
}

std::optional<Playlist> LibraryDatabase::playlistByUid(const QString &playlistUid)
{
    QList<Playlist> found =
        loadPlaylists("SELECT " PLAYLIST_COLUMNS " FROM playlists WHERE playlist_uid = ?", playlistUid);
    // The unique index on playlist_uid means the list holds one playlist or none.
    return found.isEmpty() ? std::nullopt : std::optional<Playlist>(found.front());
}

// ---- Outbox ----

qint64 LibraryDatabase::putOutboxEntry(const OutboxEntry &entry) { return putOutboxEntries({entry}).front(); }

// Entries with id 0 are added; those with a known id are overwritten in full, which is how a
// changed status or attempt count is saved. The ids come back in the order of the input.
QList<qint64> LibraryDatabase::putOutboxEntries(const QList<OutboxEntry> &entries)
{
    return write([&] {
        Statement statement(connection(), "INSERT INTO outbox (" OUTBOX_COLUMNS ") "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                          "ON CONFLICT (id) DO UPDATE SET attempts = excluded.attempts, "
                                          "created_at = excluded.created_at, "
                                          "last_attempt_at = excluded.last_attempt_at, "
                                          "local_storage_id = excluded.local_storage_id, "
                                          "op_type = excluded.op_type, payload_json = excluded.payload_json, "
                                          "status = excluded.status, vault_id = excluded.vault_id");
        QList<qint64> ids;
        ids.reserve(entries.size());
        for (const OutboxEntry &e : entries) {
            // The status is written as its number, which is what the filter in pendingOutbox()
            // compares. A missing last attempt is stored as NULL.
            statement
                .bindAll(idOrNull(e.id), e.attempts, toMicros(e.createdAt), micros(e.lastAttemptAt), e.localStorageId,
                         e.opType, e.payloadJson, qint64(e.status), e.vaultId)
                .run();
            ids.push_back(storedId(connection(), e.id));
        }
        return ids;
    });
}

std::optional<OutboxEntry> LibraryDatabase::outboxEntry(qint64 id)
{
    Statement statement(connection(), "SELECT " OUTBOX_COLUMNS " FROM outbox WHERE id = ?");
    statement.bind(1, id);
    return statement.step() ? std::optional<OutboxEntry>(readOutboxEntry(statement)) : std::nullopt;
}

int LibraryDatabase::deleteOutboxEntries(const QList<qint64> &ids)
{
    return deleteByIds("DELETE FROM outbox WHERE id = ?", ids);
}

// Oldest first, with the id deciding between equal times, so entries come out in the order they
// were created. The filter names the statuses to leave out, not the one to find: rows with status
// 0 and with an unknown 7 are both returned.
QList<OutboxEntry> LibraryDatabase::pendingOutbox(const QString &localStorageId, const QString &vaultId, int limit)
{
    // A stored status byte that is no known status counts as pending.
    Statement statement(connection(), "SELECT " OUTBOX_COLUMNS " FROM outbox "
                                      "WHERE local_storage_id = ? AND vault_id = ? AND status NOT IN (1, 2) "
                                      "ORDER BY created_at ASC, id ASC LIMIT ?");
    statement.bindAll(localStorageId, vaultId, limit);
    return collect<OutboxEntry>(statement, readOutboxEntry);
}

// Returns the entries of every vault and every status, in no promised order.
QList<OutboxEntry> LibraryDatabase::outboxOfStorage(const QString &localStorageId)
{
    Statement statement(connection(), "SELECT " OUTBOX_COLUMNS " FROM outbox WHERE local_storage_id = ?");
    statement.bind(1, localStorageId);
    return collect<OutboxEntry>(statement, readOutboxEntry);
}

// ---- Sync cursors ----

qint64 LibraryDatabase::putSyncState(const SyncStateEntity &state)
{
    // As for tracks, only a conflict on id becomes an update. Storing a second state with id 0 for
    // the same vault, device and storage breaks the unique index and raises an error, so an
    // existing state is first read with syncState() and saved with its id.
    return write([&] {
        Statement statement(connection(), "INSERT INTO sync_states (" SYNC_STATE_COLUMNS ") "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?) "
                                          "ON CONFLICT (id) DO UPDATE SET device_uid = excluded.device_uid, "
                                          "last_cursor = excluded.last_cursor, last_error = excluded.last_error, "
                                          "last_sync_at = excluded.last_sync_at, "
                                          "local_storage_id = excluded.local_storage_id, "
                                          "vault_id = excluded.vault_id");
        statement
            .bindAll(idOrNull(state.id), state.deviceUid, state.lastCursor, state.lastError, micros(state.lastSyncAt),
                     state.localStorageId, state.vaultId)
            .run();
        return storedId(connection(), state.id);
    });
}

// The three values together form a unique key, so one row at most matches. An empty result means
// that no cursor was stored for this combination yet.
std::optional<SyncStateEntity> LibraryDatabase::syncState(const QString &localStorageId, const QString &vaultId,
                                                          const QString &deviceUid)
{
    Statement statement(connection(), "SELECT " SYNC_STATE_COLUMNS " FROM sync_states "
                                      "WHERE local_storage_id = ? AND vault_id = ? AND device_uid = ? LIMIT 1");
    statement.bindAll(localStorageId, vaultId, deviceUid);
    return statement.step() ? std::optional<SyncStateEntity>(readSyncState(statement)) : std::nullopt;
}

// With storage and device fixed, the unique index leaves at most one state per vault in the list.
QList<SyncStateEntity> LibraryDatabase::syncStatesOfStorage(const QString &localStorageId, const QString &deviceUid)
{
    Statement statement(connection(), "SELECT " SYNC_STATE_COLUMNS " FROM sync_states "
                                      "WHERE local_storage_id = ? AND device_uid = ?");
    statement.bindAll(localStorageId, deviceUid);
    return collect<SyncStateEntity>(statement, readSyncState);
}

int LibraryDatabase::deleteSyncStates(const QList<qint64> &ids)
{
    return deleteByIds("DELETE FROM sync_states WHERE id = ?", ids);
}

} // namespace ondrel::services
