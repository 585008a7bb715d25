#pragma once

#include "services/crypto/secure_bytes.h"

namespace ondrel::services::crypto {

// The three 32-byte keys derived from the master key (which is not kept here). Wiped when
// dropped. Owned by the encryption controller only; handed by const reference to workers.
struct E2eeKeyMaterial
{
    SecureBytes indexKey; // content identifiers
    SecureBytes metaKey;  // track metadata and playlist names
    SecureBytes fileKey;  // file blobs
};

} // namespace ondrel::services::crypto
