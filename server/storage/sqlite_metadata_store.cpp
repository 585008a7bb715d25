/*
 * Runs each piece of work as one transaction on a pooled SQLite connection. A write first queues
 * on m_writeMutex and holds it to the end, while reads skip it; m_mutex guards just the idle list.
 * Work that returns is committed, and work that throws is rolled back and its exception passed on.
 */
#include "storage/sqlite_metadata_store.h"

#include "storage/sql_metadata_tx.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_migrations.h"

namespace ondrel::server {
SqliteMetadataStore::SqliteMetadataStore(std::filesystem::path file, int busyTimeoutMs)
    : m_file(std::move(file)), m_busyTimeoutMs(busyTimeoutMs)
{
    auto first = std::make_unique<SqliteConnection>(m_file.string(), m_busyTimeoutMs);
    // The schema is brought up to date before the connection enters the pool; a failure here stops
    // the store from being constructed.
    migrateSqlite(*first);
    m_idle.push_back(std::move(first));
}

SqliteMetadataStore::~SqliteMetadataStore() = default;

std::unique_ptr<SqliteConnection> SqliteMetadataStore::acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
    }
    // Opened after m_mutex is released, so a slow open does not hold up other threads.
    return std::make_unique<SqliteConnection>(m_file.string(), m_busyTimeoutMs);
}

void SqliteMetadataStore::release(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(connection));
}

void SqliteMetadataStore::run(bool writing, const std::function<void(MetadataTx &)> &work)
{
    // Locked before acquire(), so waiting writers tie up no connection.
    std::unique_lock<FifoMutex> writer(m_writeMutex, std::defer_lock);
    if (writing)
        writer.lock();
    auto db = acquire();
    try {
        // If BEGIN fails no transaction is open, so the connection can go straight back to the
        // pool.
        db->exec(writing ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (...) {
        release(std::move(db));
        throw;
    }
    try {
        {
            // The inner block destroys tx before COMMIT, so work must not keep a reference to it.
            SqlMetadataTx tx(*db);
            work(tx);
        }
        db->exec("COMMIT");
    } catch (...) {
        bool rolledBack = true;
        try {
            db->exec("ROLLBACK");
        } catch (...) {
            rolledBack = false; // the connection may be unusable: drop it rather than reuse it
        }
        if (rolledBack)
            release(std::move(db));
        throw;
    }
    release(std::move(db));
}

void SqliteMetadataStore::runWrite(const std::function<void(MetadataTx &)> &work) { run(true, work); }
void SqliteMetadataStore::runRead(const std::function<void(MetadataTx &)> &work) { run(false, work); }

} // namespace ondrel::server
