#include "storage/store_factory.h"

#include "server_config.h"
#include "storage/folder_blob_store.h"
#include "storage/pg_connection.h"
#include "storage/pg_metadata_store.h"
#include "storage/sqlite_metadata_store.h"
#include "util/log.h"

namespace ondrel::server {

std::unique_ptr<MetadataStore> openMetadataStore(const ServerConfig &config)
{
    if (!config.databaseUrl.empty()) {
        auto store = std::make_unique<PgMetadataStore>(config.databaseUrl, config.databasePoolSize);
        logInfo(logcat::Store, "metadata in PostgreSQL " + pgDescribeTarget(config.databaseUrl));
        return store;
    }
    const auto file = config.dataDir / "metadata.sqlite3";
    auto store = std::make_unique<SqliteMetadataStore>(file);
    logInfo(logcat::Store, "metadata in SQLite " + file.string());
    return store;
}

std::unique_ptr<BlobStore> openBlobStore(const ServerConfig &config)
{
    return std::make_unique<FolderBlobStore>(config.dataDir / "blobs");
}

} // namespace ondrel::server
