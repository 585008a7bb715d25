#pragma once

#include "storage/metadata_store.h"
#include "util/fifo_mutex.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace ondrel::server {

class SqliteConnection;

// MetadataStore on one SQLite file in WAL mode. Keeps a pool of connections, opened on demand
// (at most one per concurrently running request: the HTTP thread pool bounds them); a write runs under BEGIN IMMEDIATE so that
// writers queue on SQLite's lock (busy time-out) instead of failing half-way, a read under a
// deferred BEGIN. Opening runs the schema migrations (sqlite_migrations.h).
class SqliteMetadataStore final : public MetadataStore
{
public:
    SqliteMetadataStore(std::filesystem::path file, int busyTimeoutMs = 10'000);
    ~SqliteMetadataStore() override;

    void runWrite(const std::function<void(MetadataTx &)> &work) override;
    void runRead(const std::function<void(MetadataTx &)> &work) override;

private:
    std::unique_ptr<SqliteConnection> acquire();
    void release(std::unique_ptr<SqliteConnection> connection);
    void run(bool writing, const std::function<void(MetadataTx &)> &work);

    std::filesystem::path m_file;
    int m_busyTimeoutMs;
    std::mutex m_mutex;
    // Writers of this process queue here, in arrival order, instead of in SQLite's busy handler,
    // which polls with sleeps of up to 100 ms; other processes still meet the busy time-out.
    FifoMutex m_writeMutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
};

} // namespace ondrel::server
