/*
 * Reads, inspects and deletes blobs in an S3 bucket, one HTTP request at a time through S3Client.
 * Public calls check the key or vault id before sending anything, then judge the answer by its
 * status: a missing object is a normal outcome for head, open and remove, while an unexpected
 * status becomes an S3Error. open asks just for the size, and the reader it returns fetches byte
 * ranges on demand. New blobs do not pass through here, so create throws.
 */
#include "storage/s3_blob_store.h"

#include <stdexcept>

namespace ondrel::server {
namespace {

constexpr std::size_t kListingBytes = 4 << 20;

[[noreturn]] void failed(const std::string &what, long status)
{
    throw S3Error(what + ": HTTP " + std::to_string(status), status);
}

// Both ends of an HTTP range are inclusive: offset 100 and size 50 give bytes=100-149. The size
// must not be 0, which would put the end before the start; callers return early in that case.
std::string rangeHeader(std::uint64_t offset, std::size_t size)
{
    return "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + size - 1);
}

// The texts of every <tag>…</tag> in a listing, in order. The keys this store writes hold no
// character that XML escapes; others are passed over by the caller.
std::vector<std::string> elementTexts(const std::string &xml, const std::string &tag)
{
    std::vector<std::string> out;
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    std::size_t at = 0;
    while ((at = xml.find(open, at)) != std::string::npos) {
        at += open.size();
        const auto end = xml.find(close, at);
        // An element without its closing tag ends the scan and is left out, so a cut-off listing
        // never yields half a key.
        if (end == std::string::npos)
            break;
        out.push_back(xml.substr(at, end - at));
        at = end + close.size();
    }
    return out;
}

// Keeps a reference to the store's client, so it must not outlive the store. The size is the one
// seen at open; a blob deleted later makes read throw with status 404.
class ObjectReader final : public BlobReader
{
public:
    ObjectReader(const S3Client &client, std::string key, std::uint64_t size)
        : m_client(client), m_key(std::move(key)), m_size(size)
    {}

    std::uint64_t size() const override { return m_size; }

    std::size_t read(std::uint64_t offset, char *data, std::size_t size) override
    {
        if (offset >= m_size || size == 0)
            return 0;
        // Cuts the request at the end of the blob: with 1000 bytes stored, offset 900 and size 200
        // ask for 100.
        size = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
        const auto answer = m_client.send("GET", m_key, {}, {rangeHeader(offset, size)}, size);
        if (answer.status != 206 && answer.status != 200)
            failed("Cannot read blob", answer.status);
        std::copy(answer.body.begin(), answer.body.end(), data);
        return answer.body.size();
    }

private:
    const S3Client &m_client;
    std::string m_key;
    std::uint64_t m_size;
};

} // namespace

S3BlobStore::S3BlobStore(const S3Config &config) : m_client(config) { m_client.ensureBucket(); }

void S3BlobStore::requireValidKey(const std::string &key) const
{
    if (!isValidObjectKey(key))
        throw std::invalid_argument("Invalid object key");
}

std::optional<BlobHead> S3BlobStore::head(const std::string &key, std::size_t firstBytes)
{
    requireValidKey(key);
    const auto head = m_client.send("HEAD", key);
    if (head.status == 404)
        return std::nullopt;
    if (head.status != 200)
        failed("Cannot look at blob", head.status);
    BlobHead out{head.contentLength, {}};
    const auto wanted = std::size_t(std::min<std::uint64_t>(firstBytes, out.size));
    // An empty blob has no valid byte range, and a GET for one would be answered with an error.
    if (wanted == 0)
        return out;
    const auto first = m_client.send("GET", key, {}, {rangeHeader(0, wanted)}, wanted);
    if (first.status == 404) // deleted in between
        return std::nullopt;
    if (first.status != 206 && first.status != 200)
        failed("Cannot read blob", first.status);
    out.firstBytes = first.body;
    return out;
}

std::unique_ptr<BlobWriter> S3BlobStore::create(const std::string &)
{
    throw std::logic_error("Uploads to an S3 bucket go through pre-signed URLs, not through the service");
}

std::unique_ptr<BlobReader> S3BlobStore::open(const std::string &key)
{
    requireValidKey(key);
    const auto head = m_client.send("HEAD", key);
    if (head.status == 404)
        return nullptr;
    if (head.status != 200)
        failed("Cannot open blob", head.status);
    return std::make_unique<ObjectReader>(m_client, key, head.contentLength);
}

void S3BlobStore::remove(const std::string &key)
{
    requireValidKey(key);
    const auto answer = m_client.send("DELETE", key);
    // 404 counts as done, so removing a blob twice, or one that another request has just deleted,
    // succeeds.
    if (answer.status != 204 && answer.status != 200 && answer.status != 404)
        failed("Cannot remove blob", answer.status);
}

void S3BlobStore::removeVault(const std::string &vaultId)
{
    if (!isValidVaultIdForKey(vaultId))
        return;
    const std::string prefix = objectKeyFor(vaultId, "");
    // Deleting while listing moves later pages forward: list from the start again until empty.
    for (;;) {
        // Each pass handles up to 1000 keys: 2500 blobs take passes of 1000, 1000 and 500, and a
        // fourth, empty listing ends the loop.
        const auto listing =
            m_client.send("GET", "", {{"list-type", "2"}, {"prefix", prefix}, {"max-keys", "1000"}}, {}, kListingBytes);
        if (listing.status != 200)
            failed("Cannot list the blobs of a vault", listing.status);
        std::size_t removed = 0;
        for (const auto &key : elementTexts(listing.body, "Key")) {
            // Keys of another shape are skipped, because remove would throw on an invalid one and
            // stop the whole clean-up.
            if (key.rfind(prefix, 0) != 0 || !isValidObjectKey(key))
                continue;
            remove(key);
            ++removed;
        }
        // Counts removed keys, not listed ones: skipped keys come back in every listing and would
        // otherwise keep the loop running forever.
        if (removed == 0)
            return;
    }
}

} // namespace ondrel::server
