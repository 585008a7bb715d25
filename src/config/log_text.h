#pragma once

#include <QString>

namespace ondrel {

// `text` safe for a terminal: control characters (C0, DEL, C1), which a crafted file name may
// carry to move the cursor, recolour or retitle the console, become visible escapes ("\x1b",
// "\u009b"). For paths and foreign text written to the log without QDebug's own quoting.
// Any thread.
QString printableText(const QString &text);
// The same for UTF-8 text, such as an exception's what(), which may quote a file's bytes.
QString printableText(const char *utf8);

} // namespace ondrel
