#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::server {

struct SyncOperationIn
{
    std::string type;
    nlohmann::json payload; // an object, stored as sent
};

// A checked sync request body.
struct SyncRequest
{
    std::int64_t cursor = 0;
    int limit = 500;
    std::vector<SyncOperationIn> operations;
    std::vector<std::string> inventoryPrefixes;
    std::vector<std::string> uploaded; // content hashes
    std::vector<std::string> wantDownloads;
    std::vector<std::string> downloadFailures;
};

// Bounds of a sync request.
struct SyncRequestLimits
{
    std::uint64_t maxTrackBytes = std::uint64_t(2) << 30;
    int maxEvents = 500;
    std::size_t maxOperations = 1000;
    std::size_t maxInventoryPrefixes = 4000;
    std::size_t maxHashList = 500;
    std::size_t maxTextBytes = 16 * 1024;
    std::size_t maxPayloadBytes = 64 * 1024;
    int maxPayloadDepth = 8;
};

// Checks a sync request body; throws ApiError 400 naming the first offending member. A track
// larger than maxTrackBytes is reported before anything else, with "max_size_bytes", so
// that the client can drop it and send the rest again.
SyncRequest parseSyncRequest(const nlohmann::json &body, const SyncRequestLimits &limits);

// A content hash trimmed and lower-cased, when it is then 64 hexadecimal digits.
std::optional<std::string> normalizeContentHash(const std::string &text);

} // namespace ondrel::server
