/*
 * Builds and checks object keys made of a fixed prefix, a vault id and a content hash. The checks
 * compare plain ASCII ranges, so the locale has no say in them.
 */
#include "storage/blob_store.h"

namespace ondrel::server {

bool isContentHash(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool isValidVaultIdForKey(const std::string &vaultId)
{
    if (vaultId.empty() || vaultId.size() > 64)
        return false;
    for (char c : vaultId) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

std::string objectKeyFor(const std::string &vaultId, const std::string &contentHash)
{
    return "encrypted/" + vaultId + "/" + contentHash;
}

bool isValidObjectKey(const std::string &key)
{
    static const std::string prefix = "encrypted/";
    if (key.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The first slash after the prefix ends the vault id. A further slash falls into the hash part
    // and fails there, so "encrypted/v1/a/b" is refused.
    const auto slash = key.find('/', prefix.size());
    if (slash == std::string::npos)
        return false;
    return isValidVaultIdForKey(key.substr(prefix.size(), slash - prefix.size()))
           && isContentHash(key.substr(slash + 1));
}

} // namespace ondrel::server
