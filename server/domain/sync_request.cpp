/*
 * Turns the JSON body of a sync request into a SyncRequest or throws a 400 at the first fault, so
 * the exchange can read required fields without checking them again. Operations are checked
 * against a table that names the required and typed fields of each operation type, after general
 * bounds on count, depth, size and text length. Hash lists are lowercased and stripped of
 * duplicates on the way in. Helpers return their error as text, and parseSyncRequest puts the
 * position in front of operation errors before throwing.
 */
#include "domain/sync_request.h"

#include "domain/api_error.h"
#include "storage/blob_store.h"
#include "util/crypto.h"

#include <algorithm>
#include <unordered_set>
#include <array>
#include <cctype>

namespace ondrel::server {
namespace {

using nlohmann::json;

// Being noreturn matters to the callers: the lines after a failed check dereference iterators that
// the check has just ruled out.
[[noreturn]] void invalid(const std::string &message) { throw ApiError::badRequest(message); }

// Goes by the JSON type, not the value: 5 passes, but 5.0 is a floating-point number and does not.
bool isInteger(const json &value) { return value.is_number_integer() || value.is_number_unsigned(); }

// A plain value has depth 0, an empty object or list 1, and {"a":[1]} has 2.
int depthOf(const json &value)
{
    if (!value.is_structured())
        return 0;
    int deepest = 0;
    for (const auto &child : value)
        deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
}

// The Optional kinds accept an absent or null field; Uuid and SizeBytes require a value. Fields
// without a rule are not refused and stay in the payload, subject to the general bounds.
struct FieldRule
{
    const char *name;
    enum Kind { Uuid, OptionalText, OptionalBool, OptionalHash, SizeBytes, OptionalNumber } kind;
};

struct TypeRule
{
    const char *type;
    std::vector<FieldRule> fields;
};

// Built once, on the first call. An operation type that is not in this table is refused, so a new
// type needs an entry here before the exchange can see it.
const std::vector<TypeRule> &typeRules()
{
    static const std::vector<TypeRule> rules = {
        {"track_upsert",
         {{"track_uid", FieldRule::Uuid},
          {"size_bytes", FieldRule::SizeBytes},
          {"content_sha256", FieldRule::OptionalHash},
          {"has_local_file", FieldRule::OptionalBool},
          {"added_at", FieldRule::OptionalText},
          {"format", FieldRule::OptionalText},
          {"metadata_ciphertext", FieldRule::OptionalText},
          {"metadata_nonce", FieldRule::OptionalText},
          {"duration_ms", FieldRule::OptionalNumber}}},
        {"track_delete", {{"track_uid", FieldRule::Uuid}}},
        {"playlist_upsert", {{"playlist_uid", FieldRule::Uuid}, {"name", FieldRule::OptionalText}}},
        {"playlist_delete", {{"playlist_uid", FieldRule::Uuid}}},
        {"playlist_item_add",
         {{"playlist_uid", FieldRule::Uuid}, {"track_uid", FieldRule::Uuid}, {"added_at", FieldRule::OptionalText}}},
        {"playlist_item_remove", {{"playlist_uid", FieldRule::Uuid}, {"track_uid", FieldRule::Uuid}}},
    };
    return rules;
}

// The pointer leads into the static table, so it stays valid after the call. Null means an unknown
// type.
const TypeRule *ruleFor(const std::string &type)
{
    for (const auto &rule : typeRules()) {
        if (type == rule.type)
            return &rule;
    }
    return nullptr;
}

// The text starts with the field name, and the caller adds the position:
// "operations[2].payload.track_uid must be a UUID".
std::optional<std::string> checkField(const json &payload, const FieldRule &rule, const SyncRequestLimits &limits)
{
    const auto it = payload.find(rule.name);
    const bool present = it != payload.end() && !it->is_null();
    const std::string name = rule.name;
    switch (rule.kind) {
    case FieldRule::Uuid:
        if (!present || !it->is_string() || !crypto::isUuid(it->get<std::string>()))
            return name + " must be a UUID";
        return std::nullopt;
    case FieldRule::SizeBytes:
        // An unsigned value beyond the signed 64-bit range turns negative in the conversion, so it
        // is refused here as well.
        if (!present || !isInteger(*it) || it->get<std::int64_t>() < 1)
            return name + " must be a positive integer";
        return std::nullopt;
    case FieldRule::OptionalText:
        if (present && !it->is_string())
            return name + " must be a text";
        return std::nullopt;
    case FieldRule::OptionalBool:
        if (present && !it->is_boolean())
            return name + " must be a boolean";
        return std::nullopt;
    case FieldRule::OptionalNumber:
        if (present && !it->is_number())
            return name + " must be a number";
        return std::nullopt;
    case FieldRule::OptionalHash:
        // The normalized hash is used just for the test. The payload keeps the client's spelling,
        // so sync_exchange normalizes it again before use.
        if (present && (!it->is_string() || !normalizeContentHash(it->get<std::string>())))
            return name + " must be 64 hexadecimal digits";
        return std::nullopt;
    }
    (void)limits;
    return std::nullopt;
}

// Walks all nested values but not the names of object members. The length is in bytes, so a
// character that takes three bytes in UTF-8 counts as three.
std::optional<std::string> checkTexts(const json &value, const SyncRequestLimits &limits)
{
    if (value.is_string())
        return value.get_ref<const std::string &>().size() > limits.maxTextBytes ? std::optional<std::string>(
                   "holds a text longer than " + std::to_string(limits.maxTextBytes) + " bytes")
                                                                                 : std::nullopt;
    if (value.is_structured()) {
        for (const auto &child : value) {
            if (auto error = checkTexts(child, limits))
                return error;
        }
    }
    return std::nullopt;
}

// A list member of hashes (or prefixes); absent reads as empty.
std::optional<std::string> readHashList(const json &body, const char *name, std::size_t maxItems, bool prefixes,
                                        std::vector<std::string> &out)
{
    const auto it = body.find(name);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array())
        return std::string(name) + " must be a list";
    // Counts the items as sent, before duplicates are dropped.
    if (it->size() > maxItems)
        return std::string(name) + " holds more than " + std::to_string(maxItems) + " items";
    std::unordered_set<std::string> seen(out.begin(), out.end()); // lists run to thousands of items
    seen.reserve(out.size() + it->size());
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto &item = (*it)[i];
        const json *text = &item;
        // An item may be the hash itself or an object that carries it as content_sha256.
        if (item.is_object()) {
            const auto hash = item.find("content_sha256");
            if (hash == item.end())
                return std::string(name) + "[" + std::to_string(i) + "].content_sha256 is missing";
            text = &*hash;
        }
        if (!text->is_string())
            return std::string(name) + "[" + std::to_string(i) + "] must be a text";
        std::string value = text->get<std::string>();
        // Lowercased before the duplicate test, so two spellings of one hash count as the same.
        // Spaces are not trimmed here, unlike in normalizeContentHash, and fail the digit test.
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool hex = std::all_of(value.begin(), value.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        // The lower bound of 12 matches the length at which sync_exchange compares inventory
        // prefixes; a shorter one could not be compared with a cut hash.
        const bool sized = prefixes ? value.size() >= 12 && value.size() <= 64 : value.size() == 64;
        if (!hex || !sized)
            return std::string(name) + "[" + std::to_string(i) + "] must be "
                   + (prefixes ? "12 to 64 hexadecimal digits" : "64 hexadecimal digits");
        // Duplicates are dropped without an error, and the order of first appearance is kept.
        if (seen.insert(value).second)
            out.push_back(std::move(value));
    }
    return std::nullopt;
}

} // namespace

// Trims surrounding white space and lowercases, so that one content has one spelling as a key.
// Empty or blank text gives no value, as does anything isContentHash rejects after that.
std::optional<std::string> normalizeContentHash(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string value = text.substr(first, last - first + 1);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!isContentHash(value))
        return std::nullopt;
    return value;
}

SyncRequest parseSyncRequest(const json &body, const SyncRequestLimits &limits)
{
    if (!body.is_object())
        invalid("The request body must be a JSON object");
    SyncRequest request;
    // The largest page is the default when the client names no limit.
    request.limit = limits.maxEvents;

    const auto operations = body.find("operations");
    // Null is read like an absent member, here and for the other members of the body.
    if (operations != body.end() && !operations->is_null()) {
        if (!operations->is_array())
            invalid("operations must be a list");
        if (operations->size() > limits.maxOperations)
            invalid("operations holds more than " + std::to_string(limits.maxOperations) + " items");
        // Oversized tracks first, so the client can drop exactly those and send the rest.
        for (const auto &op : *operations) {
            // Malformed operations are passed over in this loop and left for the next one, which
            // reports them with their index. The object test must come first, because value()
            // throws on anything else.
            if (!op.is_object() || op.value("type", json()) != "track_upsert")
                continue;
            const auto payload = op.find("payload");
            if (payload == op.end() || !payload->is_object())
                continue;
            const auto size = payload->find("size_bytes");
            // Compared as a double so that fractions and numbers too large for an integer, such as
            // 1e30, also get this specific error and not the general one about a positive integer.
            if (size != payload->end() && size->is_number() && size->get<double>() > double(limits.maxTrackBytes)) {
                throw ApiError(400, "TRACK_TOO_LARGE",
                               "A track is larger than this service accepts (" + std::to_string(limits.maxTrackBytes)
                                   + " bytes).",
                               json{{"max_size_bytes", limits.maxTrackBytes}});
            }
        }
        for (std::size_t i = 0; i < operations->size(); ++i) {
            const auto &op = (*operations)[i];
            const std::string where = "operations[" + std::to_string(i) + "]";
            if (!op.is_object())
                invalid(where + " must be an object");
            const auto type = op.find("type");
            if (type == op.end() || !type->is_string())
                invalid(where + ".type must be a text");
            const auto *rule = ruleFor(type->get<std::string>());
            if (!rule)
                invalid(where + ".type is not a known operation type");
            const auto payload = op.find("payload");
            if (payload == op.end() || !payload->is_object())
                invalid(where + ".payload must be an object");
            if (depthOf(*payload) > limits.maxPayloadDepth)
                invalid(where + ".payload is nested too deeply");
            // Measured on the compact text that dump() writes, so white space in the received body
            // does not count.
            if (payload->dump().size() > limits.maxPayloadBytes)
                invalid(where + ".payload is larger than " + std::to_string(limits.maxPayloadBytes) + " bytes");
            if (auto error = checkTexts(*payload, limits))
                invalid(where + ".payload " + *error);
            for (const auto &field : rule->fields) {
                if (auto error = checkField(*payload, field, limits))
                    invalid(where + ".payload." + *error);
            }
            // The whole payload is copied, including fields the table does not name, so those
            // reach the other devices through the event log.
            request.operations.push_back({type->get<std::string>(), *payload});
        }
    }

    const auto cursor = body.find("cursor");
    if (cursor != body.end() && !cursor->is_null()) {
        // As with size_bytes, an unsigned value too large for 64 signed bits turns negative and is
        // refused.
        if (!isInteger(*cursor) || cursor->get<std::int64_t>() < 0)
            invalid("cursor must be a non-negative integer");
        request.cursor = cursor->get<std::int64_t>();
    }
    const auto limit = body.find("limit");
    if (limit != body.end() && !limit->is_null()) {
        if (!isInteger(*limit) || limit->get<std::int64_t>() < 1)
            invalid("limit must be a positive integer");
        // A limit that is too high is lowered, not refused: if maxEvents is 200, a request for 500
        // gets 200. Taking the minimum before the cast also keeps the value within int.
        request.limit = int(std::min<std::int64_t>(limit->get<std::int64_t>(), limits.maxEvents));
    }
    // The one list that accepts shortened hashes; the three below need all 64 digits, since they
    // are used to look up contents and build object keys.
    if (auto error = readHashList(body, "inventory_sha256_prefixes", limits.maxInventoryPrefixes, true,
                                  request.inventoryPrefixes))
        invalid(*error);
    if (auto error = readHashList(body, "uploaded", limits.maxHashList, false, request.uploaded))
        invalid(*error);
    if (auto error = readHashList(body, "want_downloads", limits.maxHashList, false, request.wantDownloads))
        invalid(*error);
    if (auto error = readHashList(body, "download_failures", limits.maxHashList, false, request.downloadFailures))
        invalid(*error);
    return request;
}

} // namespace ondrel::server
