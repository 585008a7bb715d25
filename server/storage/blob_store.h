#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ondrel::server {

// Size and first bytes of a stored object.
struct BlobHead
{
    std::uint64_t size = 0;
    std::string firstBytes; // up to the number asked for

    bool operator==(const BlobHead &) const = default;
};

// A new object being written. Nothing is visible under its key until commit() returns;
// destroying an uncommitted writer discards what was written.
class BlobWriter
{
public:
    virtual ~BlobWriter() = default;
    virtual void write(const char *data, std::size_t size) = 0; // throws on I/O errors
    virtual std::uint64_t written() const = 0;
    virtual void commit() = 0; // throws on I/O errors; replaces an older object of the key
};

// An open object. read() may be called from the thread that serves its transfer only.
class BlobReader
{
public:
    virtual ~BlobReader() = default;
    virtual std::uint64_t size() const = 0;
    // Up to `size` bytes at `offset`; 0 at the end. Throws on I/O errors.
    virtual std::size_t read(std::uint64_t offset, char *data, std::size_t size) = 0;
};

// Where encrypted blobs live. Keys are checked with isValidObjectKey() by every
// implementation and never reach the file system or a bucket unchecked.
// Thread-safe: transfers of different requests run at once.
class BlobStore
{
public:
    virtual ~BlobStore() = default;
    virtual std::optional<BlobHead> head(const std::string &key, std::size_t firstBytes) = 0;
    virtual std::unique_ptr<BlobWriter> create(const std::string &key) = 0;
    virtual std::unique_ptr<BlobReader> open(const std::string &key) = 0; // null when absent
    virtual void remove(const std::string &key) = 0;
    // Every object whose key lies in the vault's folder.
    virtual void removeVault(const std::string &vaultId) = 0;
};

// "encrypted/" + vault id + "/" + content hash: the one rule for a content's object key.
std::string objectKeyFor(const std::string &vaultId, const std::string &contentHash);

// True for keys made by objectKeyFor() from a plain vault id (letters, digits, '-' and '_',
// at most 64) and 64 lower-case hexadecimal digits; nothing else can name an object.
bool isValidObjectKey(const std::string &key);
bool isValidVaultIdForKey(const std::string &vaultId);
bool isContentHash(const std::string &text);

// Bytes an encrypted blob adds to the file it holds (its header).
inline constexpr std::uint64_t kBlobHeaderBytes = 35;
inline constexpr char kBlobMagic[] = "NVB2";

} // namespace ondrel::server
