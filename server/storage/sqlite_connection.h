#pragma once

#include "storage/sql_session.h"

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
class SqliteStatement final : public SqlQuery
{
public:
    using SqlQuery::bind;
    SqliteStatement(SqliteConnection &db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqlQuery &bind(int index, std::string_view text) override;
    SqlQuery &bindBlob(int index, std::string_view bytes) override;
    SqlQuery &bind(int index, std::int64_t value) override;
    SqlQuery &bindNull(int index) override;

    // Advances to the next row; false when done.
    bool step() override;

    std::string text(int column) const override;
    std::string blob(int column) const override;
    std::int64_t int64(int column) const override;
    bool isNull(int column) const override;

private:
    SqliteConnection &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// One open SQLite connection (WAL, busy time-out, foreign keys on). Used by one thread at a time.
class SqliteConnection final : public SqlSession
{
public:
    SqliteConnection(const std::string &path, int busyTimeoutMs);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    std::unique_ptr<SqlQuery> prepare(std::string_view sql) override;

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
