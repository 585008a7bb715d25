#pragma once

#include <QString>

namespace ondrel::services::crypto {

// The password probe as the secure store keeps it: standard Base64 (padded) of the 12-byte
// nonce, and of the ciphertext followed by the tag (31 bytes). Not secret by itself, but it
// lets anyone test passwords offline: it is never sent anywhere nor logged.
struct E2eeProbeEnvelope
{
    QString nonceB64;
    QString ciphertextB64;

    bool operator==(const E2eeProbeEnvelope &) const = default;
};

} // namespace ondrel::services::crypto
