/*
 * Checks and normalizes text with byte-wise ASCII rules that do not depend on the locale. The
 * address check builds on the other three functions: it trims first, refuses control characters,
 * lower-cases, and finally lets the UTF-8 decoder judge the bytes. Bad input is reported through
 * an empty optional or a bool, not an exception.
 */
#include "domain/text_rules.h"

#include <cstdint>

namespace ondrel::server {

std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

bool hasControlCharacters(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

std::optional<std::string> normalizeEmail(std::string_view raw)
{
    std::string email = trimmed(raw);
    // The bound counts bytes after trimming, so outer white space does not use it up.
    if (email.empty() || email.size() > 254 || hasControlCharacters(email))
        return std::nullopt;
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.find('@', at + 1) != std::string::npos)
        return std::nullopt;
    // Bytes of multi-byte characters are 0x80 or above and match nothing here, so non-ASCII
    // letters keep their case.
    for (char &c : email) {
        if (c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '\\')
            return std::nullopt;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (!utf8Length(email))
        return std::nullopt;
    return email;
}

std::optional<std::size_t> utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        // Keeps the loop below from reading past the end: a two-byte lead at the last index gives
        // i + 1 == size and is refused.
        if (i + extra >= text.size() && extra > 0)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 |
            // 0x29 = 0xE9.
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10ffff
            || (cp >= 0xd800 && cp <= 0xdfff))
            return std::nullopt;
        i += extra + 1;
        ++count;
    }
    return count;
}

} // namespace ondrel::server
