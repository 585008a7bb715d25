#pragma once

#include <string>
#include <vector>

namespace ondrel::server {

class PgConnection;

// The PostgreSQL schema, step by step, in step with sqlite_migrations.h: the same versions,
// tables, columns and indexes, in PostgreSQL's types (BIGINT for every integer, BYTEA for
// blobs, identity columns for AUTOINCREMENT and for SQLite's implicit rowid of vaults).
struct PgMigration
{
    int version;
    std::string sql;
};

const std::vector<PgMigration> &pgMigrations();

// Brings the database to the latest version. Several service processes may start at once:
// the steps run under a session advisory lock, so exactly one process applies each step and
// the others wait and then find it done. Each step is one transaction with its version row.
// Throws StoreError when the database is newer than this service.
void migratePostgres(PgConnection &db);

} // namespace ondrel::server
