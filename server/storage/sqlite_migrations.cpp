/*
 * Holds the SQLite schema as a list of numbered steps and brings a database up to the last one.
 * The database's own user_version records how far it has come, and each step commits together with
 * its new number. A failure therefore leaves the database at the last complete step, and the next
 * start resumes from there.
 */
#include "storage/sqlite_migrations.h"

#include "storage/metadata_store.h"
#include "storage/sqlite_connection.h"
#include "util/log.h"

#include <string>

namespace ondrel::server {

// The list is built once, on the first call, and lives until the program ends; the string_views
// point at literals, so they stay valid too.
const std::vector<SqliteMigration> &sqliteMigrations()
{
    // The order matters: step 2 references accounts from step 1, and step 3 references vaults from
    // step 2. AUTOINCREMENT on sync_events keeps the id of a deleted event from being used again,
    // so a reader that remembers the last id it saw does not miss a later event. login_codes,
    // rate_events and app_event_counts have no foreign key, so deleting an account leaves their
    // rows in place.
    static const std::vector<SqliteMigration> steps = {
        {1, R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  salt BLOB NOT NULL,
  created_at_ms INTEGER NOT NULL
);
CREATE TABLE login_codes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX login_codes_email ON login_codes(email, id);
CREATE TABLE rate_events (
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  at_ms INTEGER NOT NULL
);
CREATE INDEX rate_events_key ON rate_events(kind, key, at_ms);
CREATE TABLE token_families (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  device_uid TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  revoked_at_ms INTEGER
);
CREATE TABLE refresh_tokens (
  hash TEXT PRIMARY KEY,
  family_id TEXT NOT NULL REFERENCES token_families(id) ON DELETE CASCADE,
  expires_at_ms INTEGER NOT NULL,
  used_at_ms INTEGER
);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family_id);
CREATE TABLE access_tokens (
  hash TEXT PRIMARY KEY,
  family_id TEXT NOT NULL REFERENCES token_families(id) ON DELETE CASCADE,
  expires_at_ms INTEGER NOT NULL
);
CREATE INDEX access_tokens_family ON access_tokens(family_id);
CREATE TABLE app_event_counts (
  day TEXT NOT NULL,
  event TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (day, event)
);
)sql"},
        {2, R"sql(
CREATE TABLE vaults (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sync_mode TEXT NOT NULL,
  primary_device_id TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX vaults_account ON vaults(account_id, created_at_ms);
)sql"},
        {3, R"sql(
CREATE TABLE sync_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  type TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX sync_events_by_vault ON sync_events(vault_id, id);
CREATE TABLE sync_tracks (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  track_uid TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (vault_id, track_uid)
);
CREATE INDEX sync_tracks_by_content ON sync_tracks(vault_id, content_hash);
CREATE TABLE sync_contents (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  content_hash TEXT NOT NULL,
  object_key TEXT NOT NULL,
  blob_bytes INTEGER NOT NULL,
  stored_at_ms INTEGER NOT NULL,
  PRIMARY KEY (vault_id, content_hash)
);
CREATE TABLE sync_inventory (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  prefix TEXT NOT NULL,
  last_seen_ms INTEGER NOT NULL,
  PRIMARY KEY (vault_id, device_id, prefix)
);
CREATE INDEX sync_inventory_by_prefix ON sync_inventory(vault_id, prefix);
CREATE TABLE sync_upload_tasks (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  created_at_ms INTEGER NOT NULL,
  PRIMARY KEY (vault_id, device_id, content_hash)
);
CREATE INDEX sync_upload_tasks_by_content ON sync_upload_tasks(vault_id, content_hash);
CREATE TABLE sync_idempotency (
  vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  PRIMARY KEY (vault_id, key)
);
CREATE INDEX sync_idempotency_by_age ON sync_idempotency(created_at_ms);
CREATE TABLE quota_usage (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  day TEXT NOT NULL,
  sync_requests INTEGER NOT NULL DEFAULT 0,
  upload_bytes INTEGER NOT NULL DEFAULT 0,
  egress_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, day)
);
)sql"},
    };
    return steps;
}

namespace {
// A new database reports 0, so every step is due. The statement is finalized on return, leaving no
// open read when the caller begins or commits a transaction.
int userVersion(SqliteConnection &db)
{
    SqliteStatement q(db, "PRAGMA user_version");
    return q.step() ? static_cast<int>(q.int64(0)) : 0;
}
} // namespace

// With user_version 1 and steps 1 to 3, step 1 is skipped and steps 2 and 3 run in turn. Must be
// called with no transaction open, because SQLite does not nest BEGIN.
void migrateSqlite(SqliteConnection &db)
{
    const int current = userVersion(db);
    const auto &steps = sqliteMigrations();
    // The last entry is taken as the highest version, which holds as long as the list stays in
    // ascending order.
    const int latest = steps.empty() ? 0 : steps.back().version;
    if (current > latest)
        throw StoreError("the database has schema version " + std::to_string(current)
                         + ", newer than this service knows (" + std::to_string(latest) + ")");
    for (const SqliteMigration &step : steps) {
        if (step.version <= current)
            continue;
        // IMMEDIATE takes the write lock at once, so of two processes starting together the second
        // waits here and then sees the first one's version in the check below.
        db.exec("BEGIN IMMEDIATE");
        try {
            // Re-read inside the write lock: another process may have migrated meanwhile.
            if (userVersion(db) < step.version) {
                // One step may hold many statements; SQLite's CREATE TABLE and CREATE INDEX are
                // transactional, so a failure part-way undoes them all.
                db.exec(step.sql);
                db.exec("PRAGMA user_version = " + std::to_string(step.version));
            }
            db.exec("COMMIT");
        } catch (...) {
            // A failing ROLLBACK is swallowed so that the caller gets the error that stopped the
            // step.
            try {
                db.exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        logInfo(logcat::Store, "schema step " + std::to_string(step.version) + " applied");
    }
}

} // namespace ondrel::server
