#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondrel::server::crypto {

// An OpenSSL failure, carrying OpenSSL's own error text.
class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Bytes from OpenSSL's CSPRNG (throws CryptoError when it cannot deliver).
std::string randomBytes(std::size_t count);
// A uniformly random number in [0, bound).
std::uint32_t randomBelow(std::uint32_t bound);
// A random version-4 UUID, lower case, 36 characters.
std::string randomUuid();
// True for the 36-character 8-4-4-4-12 hexadecimal form (any case, any version).
bool isUuid(std::string_view text);

std::string toHex(std::string_view bytes);
std::string base64(std::string_view bytes);    // standard alphabet, padded
std::string base64Url(std::string_view bytes); // URL-safe alphabet, unpadded
std::optional<std::string> fromBase64Url(std::string_view text);

std::string sha256(std::string_view data);                           // 32 raw bytes
std::string hmacSha256(std::string_view key, std::string_view data); // 32 raw bytes

// Compares in time that depends only on the lengths.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace ondrel::server::crypto
