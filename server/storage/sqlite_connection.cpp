/*
 * Wraps SQLite's C handles in owning classes and turns its result codes into exceptions. A
 * connection opens and configures the database, then hands out statements, which are bound,
 * stepped and read column by column. Statements keep a reference to their connection for error
 * reporting, so they must not outlive it.
 */
#include "storage/sqlite_connection.h"

#include "storage/metadata_store.h"

#include <sqlite3.h>

namespace ondrel::server {

SqliteConnection::SqliteConnection(const std::string &path, int busyTimeoutMs)
{
    // NOMUTEX turns off SQLite's own locking of the connection, which is why two threads must not
    // use it at once.
    const int rc =
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed here because the destructor does not run after a throwing constructor.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, and without it the ON DELETE CASCADE clauses would
    // do nothing.
    exec("PRAGMA foreign_keys=ON");
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(m_db); }

void SqliteConnection::fail(int rc, std::string_view what) const
{
    std::string message = std::string(what) + ": " + sqlite3_errmsg(m_db);
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw StoreBusyError(message);
    throw StoreError(message);
}

void SqliteConnection::exec(std::string_view sql)
{
    char *error = nullptr;
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
            throw StoreBusyError("sqlite: " + message);
        throw StoreError("sqlite: " + message);
    }
}

std::unique_ptr<SqlQuery> SqliteConnection::prepare(std::string_view sql)
{
    return std::make_unique<SqliteStatement>(*this, sql);
}

std::int64_t SqliteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }
int SqliteConnection::changes() const { return sqlite3_changes(m_db); }

SqliteStatement::SqliteStatement(SqliteConnection &db, std::string_view sql) : m_db(db)
{
    // The explicit length lets sql be unterminated. With no tail pointer, anything after the first
    // statement is ignored.
    const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc, "prepare");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_stmt); }

SqlQuery &SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before
    // step().
    const int rc = sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        m_db.fail(rc, "bind");
    return *this;
}

SqlQuery &SqliteStatement::bindBlob(int index, std::string_view bytes)
{
    const int rc = sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_db.fail(rc, "bind");
    return *this;
}

SqlQuery &SqliteStatement::bind(int index, std::int64_t value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_db.fail(rc, "bind");
    return *this;
}

SqlQuery &SqliteStatement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        m_db.fail(rc, "bind");
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail(rc, "step");
}

std::string SqliteStatement::text(int column) const
{
    // The text is fetched before its size because the fetch may convert the value and change its
    // byte count. NULL comes back as an empty string; isNull() tells the two apart.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::string SqliteStatement::blob(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::int64_t SqliteStatement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

} // namespace ondrel::server
