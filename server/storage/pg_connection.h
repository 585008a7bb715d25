#pragma once

#include "storage/sql_session.h"

#include <cstdint>
#include <string>
#include <string_view>

typedef struct pg_conn PGconn;

namespace ondrel::server {

// One open libpq connection (text results, parameters typed as bigint, text or bytea).
// Used by one thread at a time. Errors throw StoreError with the server's message; the
// SQLSTATEs of serialization failures and deadlocks (40001, 40P01) throw StoreBusyError, so
// that the store can run the transaction again.
class PgConnection final : public SqlSession
{
public:
    // `conninfo`: a libpq connection string or postgresql:// URI (may carry a password: it is
    // never part of an error message).
    explicit PgConnection(const std::string &conninfo);
    ~PgConnection() override;
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    std::unique_ptr<SqlQuery> prepare(std::string_view sql) override;

    // Runs SQL text written by this program (never outside input); several statements allowed.
    void exec(std::string_view sql);
    // False once the connection to the server is lost: it must not go back to a pool.
    bool healthy() const;
    PGconn *handle() const { return m_conn; }

private:
    PGconn *m_conn = nullptr;
};

// `?` parameters turned into PostgreSQL's `$1, $2, ...` (outside quoted text).
std::string pgNumberedParameters(std::string_view sql);

// The conninfo for showing in a log: host, port and database only (no user, no password).
std::string pgDescribeTarget(const std::string &conninfo);

} // namespace ondrel::server
