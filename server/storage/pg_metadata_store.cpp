#include "storage/pg_metadata_store.h"

#include "storage/pg_connection.h"
#include "storage/pg_migrations.h"
#include "storage/sql_metadata_tx.h"
#include "util/crypto.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace ondrel::server {

PgMetadataStore::PgMetadataStore(std::string conninfo, int poolSize)
    : m_conninfo(std::move(conninfo)), m_poolSize(std::max(1, poolSize))
{
    auto first = std::make_unique<PgConnection>(m_conninfo);
    migratePostgres(*first);
    m_idle.push_back(std::move(first));
    m_open = 1;
}

PgMetadataStore::~PgMetadataStore() = default;

std::unique_ptr<PgConnection> PgMetadataStore::acquire()
{
    {
        std::unique_lock lock(m_mutex);
        m_returned.wait(lock, [&] { return !m_idle.empty() || m_open < m_poolSize; });
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
        ++m_open; // a place for a new connection, opened outside the lock
    }
    try {
        return std::make_unique<PgConnection>(m_conninfo);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_open;
        m_returned.notify_one();
        throw;
    }
}

void PgMetadataStore::release(std::unique_ptr<PgConnection> connection)
{
    std::lock_guard lock(m_mutex);
    if (connection && connection->healthy())
        m_idle.push_back(std::move(connection));
    else
        --m_open; // a lost connection is dropped; the next request opens a new one
    m_returned.notify_one();
}

namespace {

// The session advisory lock of one order key, taken outside any transaction and given back
// when the attempt ends. A connection whose unlock fails is dropped: the server frees the
// locks of a closed session.
class OrderLock
{
public:
    OrderLock(std::unique_ptr<PgConnection> &db, const std::string *key) : m_db(db), m_key(key)
    {
        if (m_key)
            m_db->prepare("SELECT pg_advisory_lock(hashtextextended(?, 0))")->bind(1, *m_key).run();
    }
    ~OrderLock()
    {
        if (!m_key || !m_db)
            return;
        try {
            m_db->prepare("SELECT pg_advisory_unlock(hashtextextended(?, 0))")->bind(1, *m_key).run();
        } catch (...) {
            m_db.reset();
        }
    }
    OrderLock(const OrderLock &) = delete;
    OrderLock &operator=(const OrderLock &) = delete;

private:
    std::unique_ptr<PgConnection> &m_db;
    const std::string *m_key;
};

} // namespace

void PgMetadataStore::run(bool writing, const std::function<void(MetadataTx &)> &work, const std::string *orderKey)
{
    for (int attempt = 1;; ++attempt) {
        auto db = acquire();
        std::optional<OrderLock> ordered;
        const auto giveBack = [&] {
            ordered.reset(); // unlocked before the connection can serve another request
            release(std::move(db));
        };
        try {
            ordered.emplace(db, orderKey);
            db->exec(writing ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                             : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        } catch (...) {
            // An idle connection the server closed meanwhile (a restart, a fail-over): drop it
            // and take another; nothing of the request has run yet.
            const bool lost = !db->healthy();
            giveBack();
            if (lost && attempt < kMaxAttempts)
                continue;
            throw;
        }
        try {
            {
                SqlMetadataTx tx(*db);
                work(tx);
            }
            db->exec("COMMIT");
            giveBack();
            return;
        } catch (const StoreBusyError &) {
            try {
                db->exec("ROLLBACK");
            } catch (...) {
                db.reset(); // unusable: dropped below
            }
            giveBack();
            if (attempt >= kMaxAttempts)
                throw;
            {
                std::lock_guard lock(m_mutex);
                ++m_retries;
            }
            // A random pause whose bound doubles with each attempt (up to 100 ms), so that
            // racing transactions spread out instead of meeting again at once.
            const unsigned boundUs = std::min(100'000u, 500u << std::min(attempt, 8));
            std::this_thread::sleep_for(std::chrono::microseconds(crypto::randomBelow(boundUs) + 100));
        } catch (...) {
            try {
                db->exec("ROLLBACK");
            } catch (...) {
                db.reset();
            }
            giveBack();
            throw;
        }
    }
}

void PgMetadataStore::runWrite(const std::function<void(MetadataTx &)> &work) { run(true, work); }
void PgMetadataStore::runRead(const std::function<void(MetadataTx &)> &work) { run(false, work); }
void PgMetadataStore::runWriteInOrder(const std::string &orderKey, const std::function<void(MetadataTx &)> &work)
{
    run(true, work, &orderKey);
}

std::uint64_t PgMetadataStore::retries() const
{
    std::lock_guard lock(m_mutex);
    return m_retries;
}

} // namespace ondrel::server
