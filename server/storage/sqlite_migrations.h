#pragma once

#include <string_view>
#include <vector>

namespace ondrel::server {

class SqliteConnection;

// One schema step. `version` counts up from 1 without gaps; the database's
// `PRAGMA user_version` says which steps ran.
struct SqliteMigration
{
    int version;
    std::string_view sql;
};

// Every step, in order. Adding a table: append a step with the next version to the list in
// sqlite_migrations.cpp (never edit a step that has shipped). Tables that belong to a vault
// reference vaults(id) ON DELETE CASCADE, so deleting a vault removes them in the same
// transaction.
const std::vector<SqliteMigration> &sqliteMigrations();

// Runs the missing steps, each in its own transaction that also sets user_version, rolled back
// on failure. Refuses a database made by a newer service (user_version above the last step).
void migrateSqlite(SqliteConnection &db);

} // namespace ondrel::server
