#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::server {

// The address as the login compares it: white space trimmed at both ends, ASCII lower case.
// None when it is not a plausible address: empty local part or domain, more than one "@",
// white space or control characters inside (which could inject mail headers), over 254 bytes.
std::optional<std::string> normalizeEmail(std::string_view raw);

// Trims white space at both ends.
std::string trimmed(std::string_view text);

// Number of Unicode code points of valid UTF-8; none for invalid UTF-8.
std::optional<std::size_t> utf8Length(std::string_view text);

// True when the text holds a control character (C0, DEL).
bool hasControlCharacters(std::string_view text);

} // namespace ondrel::server
