#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ondrel::server {

class BlobStore;
class BlobUrlIssuer;
class MetadataStore;
class UrlSigner;
struct ServerConfig;

// The one place that turns the configuration into the service's stores, so nothing else knows
// which engine is behind MetadataStore and BlobStore.
//   metadata: SQLite file DATA/metadata.sqlite3 (default), or PostgreSQL (`--database URI`)
//   blobs:    folder DATA/blobs (default), or an S3-compatible bucket (`--s3-endpoint URL`)
//   URLs:     the service's own blob routes for the folder, pre-signed bucket URLs for S3
// Opening runs the metadata schema migrations; failures throw with a message fit for the log
// (never carrying a password or key).
std::unique_ptr<MetadataStore> openMetadataStore(const ServerConfig &config);
std::unique_ptr<BlobStore> openBlobStore(const ServerConfig &config);
// `blobs` is what openBlobStore() returned for `config`; `signer` and `publicBaseUrl` make the
// service's own URLs. Both must outlive the answer.
std::unique_ptr<BlobUrlIssuer> openBlobUrls(const ServerConfig &config, const BlobStore &blobs, const UrlSigner &signer,
                                            std::function<std::string()> publicBaseUrl, std::int64_t lifetimeSeconds);
// True when players move blob bytes through the service's own blob routes.
bool blobsPassThroughService(const ServerConfig &config);

} // namespace ondrel::server
