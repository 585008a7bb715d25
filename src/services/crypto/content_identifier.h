#pragma once

#include "services/crypto/secure_bytes.h"

#include <QString>

#include <optional>

namespace ondrel::services::crypto {

// The keyed content identifier of a file: HMAC-SHA-256 of its bytes under `indexKey`, as 64
// lower-case hexadecimal digits. The file is streamed through one fixed buffer. None when the
// file does not exist or cannot be read. Never throws; blocking: call from a worker thread.
std::optional<QString> contentIdForFile(const SecureBytes &indexKey, const QString &path);

} // namespace ondrel::services::crypto
