/*
 * Opens, uses and closes one SQLite handle, turning failed calls into Error. m_db is null once
 * close() has run, which inTransaction() and the destructor check for.
 */
#include "sqlite_connection.h"

#include "sqlite_error.h"

#include <QByteArray>

#include <sqlite3.h>

namespace ondrel::services::sqlite {

Connection::Connection(const QString &filePath) : m_filePath(filePath)
{
    const QByteArray path = filePath.toUtf8();
    const int rc = sqlite3_open_v2(
        path.constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and the message lives in it, so
        // the error is built before the close. The destructor does not run after a throwing
        // constructor, so the handle must be released here.
        const Error error = Error::fromConnection(m_db, rc, QStringLiteral("Cannot open database ") + filePath);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 1);
}

Connection::~Connection()
{
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
}

void Connection::execute(const char *sql)
{
    char *raw = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &raw);
    sqlite3_free(raw);
    check(m_db, rc, sql);
}

bool Connection::inTransaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

qint64 Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

int Connection::changes() const { return sqlite3_changes(m_db); }

qint64 Connection::totalChanges() const { return sqlite3_total_changes64(m_db); }

void Connection::close()
{
    if (m_db == nullptr)
        return;
    sqlite3 *db = m_db;
    // Cleared before the close, so that the destructor cannot close the same handle again if this
    // throws.
    m_db = nullptr;
    // Unlike sqlite3_close_v2, this refuses while statements remain and leaves the handle open, so
    // its message can still be read.
    const int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) {
        const Error error = Error::fromConnection(db, rc, QStringLiteral("Cannot close database ") + m_filePath);
        sqlite3_close_v2(db); // released once the last statement is finalized
        throw error;
    }
}

} // namespace ondrel::services::sqlite
