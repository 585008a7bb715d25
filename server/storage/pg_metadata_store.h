#pragma once

#include "storage/metadata_store.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ondrel::server {

class PgConnection;

// MetadataStore on PostgreSQL, for any number of service processes sharing one database.
// A small pool of connections (at most `poolSize`; a request waits for a free one). A write
// runs at SERIALIZABLE: when PostgreSQL refuses it because another transaction (of this or
// another process) raced it (serialization failure, deadlock), it is rolled back and run again
// from the start after a random pause that grows with the attempts, up to kMaxAttempts times,
// then answered as busy (503). `work` must therefore have no
// effects outside the transaction that a second run would repeat wrongly. A read runs in a
// REPEATABLE READ, READ ONLY snapshot. Opening runs the schema migrations under an advisory lock
// (pg_migrations.h).
class PgMetadataStore final : public MetadataStore
{
public:
    // `conninfo`: a postgresql:// URI or libpq connection string (never logged).
    PgMetadataStore(std::string conninfo, int poolSize = 16);
    ~PgMetadataStore() override;

    void runWrite(const std::function<void(MetadataTx &)> &work) override;
    void runRead(const std::function<void(MetadataTx &)> &work) override;
    // Holds a session advisory lock on the key from before BEGIN until after COMMIT or
    // ROLLBACK: the transaction's snapshot is taken once the previous holder has committed, so
    // requests of one account queue instead of failing on each other's rows and sleeping.
    void runWriteInOrder(const std::string &orderKey, const std::function<void(MetadataTx &)> &work) override;

    // Transactions run again after a serialization failure or deadlock since the start.
    std::uint64_t retries() const;

    static constexpr int kMaxAttempts = 30;

private:
    std::unique_ptr<PgConnection> acquire();
    void release(std::unique_ptr<PgConnection> connection);
    void run(bool writing, const std::function<void(MetadataTx &)> &work, const std::string *orderKey = nullptr);

    std::string m_conninfo;
    int m_poolSize;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    int m_open = 0; // connections handed out or idle
    std::uint64_t m_retries = 0;
};

} // namespace ondrel::server
