#pragma once

#include <filesystem>
#include <string>

namespace ondrel::server {

// Reads the secret key kept in `file`, creating it with `size` random bytes and mode 0600 at
// first start (exclusive create, so two processes starting at once agree on one key). A key
// file of another size or one that others may read or write is refused (std::runtime_error),
// never silently replaced: every code hash or URL signature made with the old key depends on it.
std::string loadOrCreateSecretKey(const std::filesystem::path &file, std::size_t size = 32);

// Creates `dir` (and parents) with mode 0700 when it does not exist.
void ensurePrivateDirectory(const std::filesystem::path &dir);

} // namespace ondrel::server
