#pragma once

#include <QString>

#include <optional>

namespace ondrel::services {

// Repairs tag text whose UTF-8 bytes were decoded as Latin-1 ("CafÃ©" -> "Café"), which
// tags written in a single-byte code page often deliver. Pure: any thread.
class TextRepair
{
public:
    // The text with every code unit that is not valid UTF-16 (a surrogate without its
    // partner) replaced by U+FFFD, so that it reads back unchanged after being stored as
    // UTF-8. Applied once, to every text a tag gives (TagReader), before it is compared.
    static QString sanitized(QString text);
    // Contains U+FFFD.
    static bool looksBroken(const QString &text);
    // Contains U+FFFD or one of Ã Â Ð Ñ Ø Þ (the lead bytes of common two-byte UTF-8
    // sequences seen as Latin-1).
    static bool looksMojibake(const QString &text);
    // Re-encodes as Latin-1 and decodes as UTF-8, trimmed. The text comes back unchanged
    // when it does not look mojibake, holds a character above U+00FF, or the repair looks
    // broken. A repair that still looks mojibake (Ñ, Ø, Þ, Ð are letters too) is taken only
    // when it cannot be repaired once more, that is when its own Latin-1 bytes are not UTF-8:
    // "CafÃ© Ã\x91andÃº" gives "Café Ñandú", while text encoded twice stays as read.
    static QString fixMojibake(const QString &text);
    // A tag's title or artist as the library stores it: trimmed, repaired, trimmed again;
    // nullopt when that is empty or still broken.
    static std::optional<QString> cleanTagText(const std::optional<QString> &text);
};

} // namespace ondrel::services
