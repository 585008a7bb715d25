/*
 * Gives a server test a store of its own and a clock that moves only when told to. The store is
 * SQLite or PostgreSQL, depending on whether a cluster is configured, and starts with two accounts
 * owning one vault each, so tests can also try a vault that is not theirs. Everything is removed
 * with the object.
 */
#pragma once

#include "server_fixture.h"
#include "storage/metadata_store.h"
#include "storage/pg_metadata_store.h"
#include "storage/sqlite_metadata_store.h"
#include "util/clock.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace ondrel::server::test_support {

// A clock the test moves.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(std::int64_t ms) : m_ms(ms) {}
    std::int64_t nowMs() const override { return m_ms; }
    void advanceSeconds(std::int64_t seconds) { m_ms += seconds * 1000; }
    void setMs(std::int64_t ms) { m_ms = ms; }

private:
    // Atomic, so one thread can move the clock while others read it.
    std::atomic<std::int64_t> m_ms;
};

inline const std::string kVault = "0b0b0b0b-0000-4000-8000-00000000000a";
inline const std::string kForeignVault = "0b0b0b0b-0000-4000-8000-00000000000f";

// A real metadata store (SQLite file in a temporary folder, or a new PostgreSQL database under
// tests/server/with_postgres.sh; all schema steps), with accounts "acct" and "other" owning the
// vaults kVault and kForeignVault.
class SyncTestStore
{
public:
    SyncTestStore()
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/ondrel_sync_test_XXXXXX";
        dir = ::mkdtemp(pattern);
        if (const auto cluster = servertest::testPostgresUrl()) {
            database = std::make_unique<servertest::TestDatabase>(*cluster);
            store = std::make_unique<PgMetadataStore>(database->url());
        } else {
            store = std::make_unique<SqliteMetadataStore>(dir / "metadata.sqlite3");
        }
        store->write([](MetadataTx &tx) {
            tx.accounts().insertAccount({"acct", "a@example.com", std::string(16, 's'), 0});
            tx.accounts().insertAccount({"other", "o@example.com", std::string(16, 't'), 0});
            tx.vaults().insertVault({kVault, "acct", "Music", "merge_all", "", 0, 0});
            tx.vaults().insertVault({kForeignVault, "other", "Theirs", "merge_all", "", 0, 0});
        });
    }
    ~SyncTestStore()
    {
        // The destructor's body runs before the members are destroyed. Without these resets the
        // folder would be deleted while the store is still open in it, and the store has to let go
        // of the database before that goes.
        store.reset();
        database.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    // Null when the store is SQLite.
    std::unique_ptr<servertest::TestDatabase> database;
    std::unique_ptr<MetadataStore> store;
};

} // namespace ondrel::server::test_support
