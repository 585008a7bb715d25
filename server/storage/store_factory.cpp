#include "storage/store_factory.h"

#include "server_config.h"
#include "signing/blob_urls.h"
#include "signing/s3_blob_urls.h"
#include "storage/folder_blob_store.h"
#include "storage/pg_connection.h"
#include "storage/pg_metadata_store.h"
#include "storage/s3_blob_store.h"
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
    if (config.s3.enabled()) {
        auto store = std::make_unique<S3BlobStore>(config.s3);
        logInfo(logcat::Store, "blobs in the S3 bucket " + config.s3.bucket + " at " + store->client().endpoint()
                                   + " (region " + config.s3.region + ")");
        return store;
    }
    const auto folder = config.dataDir / "blobs";
    auto store = std::make_unique<FolderBlobStore>(folder);
    logInfo(logcat::Store, "blobs in the folder " + folder.string());
    return store;
}

std::unique_ptr<BlobUrlIssuer> openBlobUrls(const ServerConfig &config, const BlobStore &blobs, const UrlSigner &signer,
                                            std::function<std::string()> publicBaseUrl, std::int64_t lifetimeSeconds)
{
    if (config.s3.enabled())
        return std::make_unique<S3BlobUrls>(dynamic_cast<const S3BlobStore &>(blobs).client(), lifetimeSeconds);
    return std::make_unique<BlobUrls>(signer, std::move(publicBaseUrl), lifetimeSeconds);
}

bool blobsPassThroughService(const ServerConfig &config) { return !config.s3.enabled(); }

} // namespace ondrel::server
