#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ondrel::server {

class SqliteConnection;

// A prepared statement with bound parameters only (outside input never becomes SQL text).
// Parameters are 1-based as in SQLite; columns 0-based. Errors throw StoreError with
// sqlite3_errmsg; SQLITE_BUSY throws StoreBusyError.
class SqliteStatement
{
public:
    SqliteStatement(SqliteConnection &db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bind(int index, std::string_view text);
    SqliteStatement &bindBlob(int index, std::string_view bytes);
    SqliteStatement &bind(int index, std::int64_t value);
    SqliteStatement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    SqliteStatement &bindNull(int index);
    SqliteStatement &bind(int index, const std::optional<std::int64_t> &value);

    // Advances to the next row; false when done.
    bool step();
    // Runs a statement that yields no rows.
    void run();

    std::string text(int column) const;
    std::string blob(int column) const;
    std::int64_t int64(int column) const;
    bool isNull(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;

private:
    SqliteConnection &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// One open SQLite connection (WAL, busy time-out, foreign keys on). Used by one thread at a time.
class SqliteConnection
{
public:
    SqliteConnection(const std::string &path, int busyTimeoutMs);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs SQL text written by this program (never outside input).
    void exec(std::string_view sql);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    sqlite3 *handle() const { return m_db; }

    [[noreturn]] void fail(int rc, std::string_view what) const;

private:
    sqlite3 *m_db = nullptr;
};

} // namespace ondrel::server
