#pragma once

#include "storage/blob_store.h"
#include "storage/s3_client.h"

namespace ondrel::server {

struct S3Config;

// Blobs as objects of an S3-compatible bucket, under their object keys. Players move the bytes
// themselves through pre-signed URLs (S3BlobUrls); the service only looks at, reads the first
// bytes of and deletes objects, with signed requests of its S3Client. The constructor makes sure
// the bucket exists (creating it when absent) and throws when it cannot be used.
// Thread-safe.
class S3BlobStore final : public BlobStore
{
public:
    explicit S3BlobStore(const S3Config &config);

    // Signed HEAD for the size, then a ranged GET of the first bytes.
    std::optional<BlobHead> head(const std::string &key, std::size_t firstBytes) override;
    // Uploads never pass through the service in this store: throws std::logic_error.
    std::unique_ptr<BlobWriter> create(const std::string &key) override;
    // Reads with ranged GETs.
    std::unique_ptr<BlobReader> open(const std::string &key) override;
    void remove(const std::string &key) override;
    // Lists the vault's folder and deletes each object.
    void removeVault(const std::string &vaultId) override;

    const S3Client &client() const { return m_client; }

private:
    void requireValidKey(const std::string &key) const;

    S3Client m_client;
};

} // namespace ondrel::server
