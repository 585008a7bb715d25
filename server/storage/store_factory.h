#pragma once

#include <memory>

namespace ondrel::server {

class BlobStore;
class MetadataStore;
struct ServerConfig;

// The one place that turns the configuration into the service's stores, so nothing else knows
// which engine is behind MetadataStore and BlobStore.
//   metadata: SQLite file DATA/metadata.sqlite3 (default), or PostgreSQL (`--database URI`)
//   blobs:    folder DATA/blobs (default)
// Opening runs the metadata schema migrations; failures throw with a message fit for the log
// (never carrying a password or key).
std::unique_ptr<MetadataStore> openMetadataStore(const ServerConfig &config);
std::unique_ptr<BlobStore> openBlobStore(const ServerConfig &config);

} // namespace ondrel::server
