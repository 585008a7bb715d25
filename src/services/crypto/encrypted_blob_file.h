#pragma once

#include "services/crypto/secure_bytes.h"

#include <QString>

#include <optional>

namespace ondrel::services::crypto {

// The encrypted blob file of one audio file: "NVB2", version 1, nonce length 12, the nonce,
// tag length 16, the AES-256-GCM tag, then the ciphertext (as long as the clear file), in one
// piece (no chunks). Header of 35 bytes; the tag stands before the ciphertext.
//
// Both directions stream through one fixed buffer, so memory stays the same whatever the file
// size. Pure and blocking (file I/O and AES): call from a worker thread, any number at once.
class EncryptedBlobFile
{
public:
    static constexpr qsizetype kHeaderSize = 35;
    static constexpr qsizetype kTagOffset = 19;
    static constexpr qsizetype kBufferSize = 1024 * 1024;
    static constexpr char kTemporaryPrefix[] = "ondrel_e2ee_";

    // Encrypts `sourcePath` under `blobKey` into a new file in `temporaryDir` (created when
    // missing) named "ondrel_e2ee_<µs since 1970>_<0..1048575>.bin", flushed to disk, which the
    // caller owns. The header goes first with a zero tag, which is patched in at the end; the
    // bytes are written under a ".part" name and renamed when complete, so the ".bin" name
    // never shows a partial blob. None when the source does not exist. Throws CryptoError when
    // the source cannot be read or the blob not written; nothing is left behind then.
    static std::optional<QString> encrypt(const SecureBytes &blobKey, const QString &sourcePath,
                                          const QString &temporaryDir);

    // Decrypts the blob at `blobPath` into `targetPath` (its folder created when missing).
    // The clear bytes go to an exclusively created, owner-only temporary file "ondrel_e2ee_…"
    // beside the target, which replaces the target only once the tag has verified. False for
    // every failure (missing or short blob, another magic or version, nonce length other than
    // 12, tag length other than 16, truncated, wrong key, forged, I/O): then no clear byte, no
    // temporary file and no new folder is left, and an existing target is unchanged. Never
    // throws.
    static bool decrypt(const SecureBytes &blobKey, const QString &blobPath, const QString &targetPath);

    // A new file name "ondrel_e2ee_<µs since 1970-01-01 UTC>_<0..1048575>" + `suffix`.
    static QString newTemporaryName(const char *suffix);
};

} // namespace ondrel::services::crypto
