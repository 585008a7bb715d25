#pragma once

#include "storage/blob_store.h"

#include <filesystem>

namespace ondrel::server {

// Blobs as files under one folder: "objects/<key>" for stored objects, "incoming/" for
// uploads in progress. An upload is written to a temporary file in "incoming/", flushed
// to disk and renamed over its key only when complete, so a reader or a restart after a
// crash sees either the whole old object, the whole new one, or none. Several service processes
// may share the folder: each upload file is locked (flock) by the process writing it, and the
// constructor removes only the files in "incoming/" that no process holds (what crashed or
// stopped processes left), never the uploads another process is receiving.
class FolderBlobStore final : public BlobStore
{
public:
    explicit FolderBlobStore(std::filesystem::path root);

    std::optional<BlobHead> head(const std::string &key, std::size_t firstBytes) override;
    std::unique_ptr<BlobWriter> create(const std::string &key) override;
    std::unique_ptr<BlobReader> open(const std::string &key) override;
    void remove(const std::string &key) override;
    void removeVault(const std::string &vaultId) override;

    const std::filesystem::path &root() const { return m_root; }

private:
    std::filesystem::path pathOf(const std::string &key) const;

    std::filesystem::path m_root;
};

} // namespace ondrel::server
