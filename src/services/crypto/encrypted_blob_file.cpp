/*
 * Encrypts a file into a self-describing blob and decrypts it back, streaming through a fixed
 * buffer with AES-256-GCM. Each direction writes to a newly created temporary file, syncs it and
 * moves it to its final name last, so a failure on the way leaves that name alone. Cleanup rests
 * on scope guards: PartialFile deletes the unfinished output and CreatedFolders the folders made
 * for a decryption target, until release is called after the move. Because the tag can be checked
 * only once the whole ciphertext has been read, decryption keeps its unverified clear bytes in the
 * temporary file until then.
 */
#include "services/crypto/encrypted_blob_file.h"

#include "platform/file_durability.h"
#include "services/crypto/aes256_gcm.h"
#include "services/crypto/crypto_error.h"
#include "services/crypto/secure_random.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>

namespace ondrel::services::crypto {

namespace {

constexpr char kMagic[] = {'N', 'V', 'B', '2'};
constexpr unsigned char kVersion = 1;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Reads exactly `size` bytes unless the file ends or fails first; the count read, -1 on error.
qint64 readFully(QFile &file, char *into, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(into + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool writeFully(QFile &file, const char *from, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(from + done, size - done);
        // A write that accepts nothing counts as failure, or the loop could spin forever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The folders that mkpath would create for `folder`, outermost first, so that a failed
// decryption can take them away again.
QStringList missingFolders(const QString &folder)
{
    QStringList missing;
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // If only /a exists, the folder /a/b/c gives the list /a/b, /a/b/c.
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        // A root is its own parent, so a root that does not exist ends the walk here.
        if (parent == path)
            break;
        path = parent;
    }
    return missing;
}

// Removes a partial output file on every path out of a scope unless released.
class PartialFile
{
public:
    explicit PartialFile(QFile &file) : m_file(file) {}
    ~PartialFile()
    {
        if (m_armed) {
            // Closed first because Windows, for one, refuses to delete an open file.
            m_file.close();
            QFile::remove(m_file.fileName());
        }
    }
    void release() { m_armed = false; }

private:
    // A reference, so the QFile has to be declared before its guard and outlive it.
    QFile &m_file;
    bool m_armed = true;
};

// Takes folders made for a target away again (innermost first) unless released; only empty
// ones go.
class CreatedFolders
{
public:
    explicit CreatedFolders(QStringList folders) : m_folders(std::move(folders)) {}
    ~CreatedFolders()
    {
        for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
            QDir().rmdir(*it);
    }
    void release() { m_folders.clear(); }

private:
    QStringList m_folders;
};

CryptoError fileError(const QString &what, const QFile &file)
{
    return CryptoError(what + QStringLiteral(" ") + QDir::toNativeSeparators(file.fileName()) + QStringLiteral(": ")
                       + file.errorString());
}

} // namespace

QString EncryptedBlobFile::newTemporaryName(const char *suffix)
{
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Time and random number make a clash unlikely but do not exclude it; encrypt and decrypt open
    // with NewOnly, which fails on an existing file instead of overwriting it.
    return QString::fromLatin1(kTemporaryPrefix) + QString::number(static_cast<qint64>(micros)) + QLatin1Char('_')
           + QString::number(randomBelow(1048576)) + QString::fromLatin1(suffix);
}

std::optional<QString> EncryptedBlobFile::encrypt(const SecureBytes &blobKey, const QString &sourcePath,
                                                  const QString &temporaryDir)
{
    if (!QFileInfo::exists(sourcePath))
        return std::nullopt;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw fileError(QStringLiteral("Cannot read"), source);
    if (!QDir().mkpath(temporaryDir))
        throw CryptoError(QStringLiteral("Cannot create the temporary folder ")
                          + QDir::toNativeSeparators(temporaryDir));

    const QString finalPath = QDir(temporaryDir).filePath(newTemporaryName(".bin"));
    QFile blob(finalPath + QStringLiteral(".part"));
    if (!blob.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, kOwnerOnly))
        throw fileError(QStringLiteral("Cannot create"), blob);
    // Armed only after the open has succeeded; otherwise a clash of names would delete the file
    // that was already there.
    PartialFile partial(blob);

    const QByteArray nonce = randomBytes(Aes256GcmStream::kNonceSize);
    QByteArray header;
    // The parts add up to kHeaderSize: 4 + 1 + 1 + 12 + 1 + 16 = 35. The tag starts after the
    // first 19 bytes, at kTagOffset.
    header.reserve(kHeaderSize);
    header.append(kMagic, 4);
    header.append(static_cast<char>(kVersion));
    header.append(static_cast<char>(Aes256GcmStream::kNonceSize));
    header.append(nonce);
    header.append(static_cast<char>(Aes256GcmStream::kTagSize));
    header.append(QByteArray(Aes256GcmStream::kTagSize, '\0')); // patched in once known
    if (!writeFully(blob, header.constData(), header.size()))
        throw fileError(QStringLiteral("Cannot write"), blob);

    Aes256GcmStream cipher(Aes256GcmStream::Direction::Encrypt, blobKey, nonce);
    SecureBytes buffer(kBufferSize);
    auto *bytes = reinterpret_cast<char *>(buffer.data());
    for (;;) {
        const qint64 n = source.read(bytes, kBufferSize);
        if (n < 0)
            throw fileError(QStringLiteral("Cannot read"), source);
        if (n == 0)
            break;
        // Works in place: GCM output is as long as its input, so n bytes read are n bytes written.
        // An empty source skips this and gives a blob of 35 bytes.
        cipher.update(buffer.data(), buffer.data(), static_cast<std::size_t>(n));
        if (!writeFully(blob, bytes, n))
            throw fileError(QStringLiteral("Cannot write"), blob);
    }
    const QByteArray tag = cipher.finishEncrypt();
    // Synced before the rename, so the final name does not come to stand for data still in a
    // cache.
    if (!blob.seek(kTagOffset) || !writeFully(blob, tag.constData(), tag.size()) || !platform::syncToDisk(blob))
        throw fileError(QStringLiteral("Cannot write"), blob);
    blob.close();
    if (!QFile::rename(blob.fileName(), finalPath)) // refuses to replace an existing file
        throw fileError(QStringLiteral("Cannot rename"), blob);
    partial.release();
    return finalPath;
}

bool EncryptedBlobFile::decrypt(const SecureBytes &blobKey, const QString &blobPath, const QString &targetPath)
{
    try {
        const QFileInfo blobInfo(blobPath);
        if (!blobInfo.isFile())
            return false;
        QFile blob(blobPath);
        if (!blob.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        const qint64 size = blob.size();
        if (size < 8)
            return false;
        char head[6];
        if (readFully(blob, head, 6) != 6 || std::memcmp(head, kMagic, 4) != 0
            || static_cast<unsigned char>(head[4]) != kVersion)
            return false;
        const qint64 nonceLength = static_cast<unsigned char>(head[5]);
        // Makes sure the tag length byte after the nonce exists: with a nonce of 12 it sits at
        // offset 18, so an 18-byte file is refused.
        if (6 + nonceLength >= size)
            return false;
        QByteArray nonce(nonceLength + 1, Qt::Uninitialized); // with the tag length byte
        if (readFully(blob, nonce.data(), nonce.size()) != nonce.size())
            return false;
        const qint64 tagLength = static_cast<unsigned char>(nonce.back());
        nonce.chop(1);
        if (size < 7 + nonceLength + tagLength)
            return false;
        if (nonceLength != qint64(Aes256GcmStream::kNonceSize) || tagLength != qint64(Aes256GcmStream::kTagSize))
            return false;
        QByteArray tag(tagLength, Qt::Uninitialized);
        if (readFully(blob, tag.data(), tagLength) != tagLength)
            return false;
        // A 1035-byte blob holds 1000 bytes of ciphertext. At 35 the result is 0, the read loop is
        // skipped and the tag alone decides.
        const qint64 cipherLength = size - (7 + nonceLength + tagLength);

        const QString targetFolder = QFileInfo(targetPath).absolutePath();
        // The missing folders must be listed before mkpath creates them. The partial file's guard
        // sits in an inner scope that ends first, so this object runs its rmdir after that file is
        // gone and the folders are empty.
        CreatedFolders created(missingFolders(targetFolder));
        if (!QDir().mkpath(targetFolder))
            return false;

        QFile clear(QDir(targetFolder).filePath(newTemporaryName(".part")));
        if (!clear.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, kOwnerOnly)) {
            return false;
        }
        bool verified = false;
        {
            PartialFile partial(clear);
            Aes256GcmStream cipher(Aes256GcmStream::Direction::Decrypt, blobKey, nonce);
            SecureBytes buffer(kBufferSize);
            auto *bytes = reinterpret_cast<char *>(buffer.data());
            qint64 remaining = cipherLength;
            bool ok = true;
            while (ok && remaining > 0) {
                // For 2.5 MiB of ciphertext this asks for 1 MiB twice, then for 0.5 MiB.
                const qint64 want = remaining < kBufferSize ? remaining : kBufferSize;
                const qint64 n = readFully(blob, bytes, want);
                if (n != want) {
                    ok = false;
                    break;
                }
                cipher.update(buffer.data(), buffer.data(), static_cast<std::size_t>(n));
                ok = writeFully(clear, bytes, n);
                remaining -= n;
            }
            // The order counts: the tag is checked only if everything was read and written, and
            // the sync is spent only on a result that has verified.
            verified = ok && cipher.finishDecrypt(tag) && platform::syncToDisk(clear);
            if (verified) {
                // The clear file takes the target's permissions, or the usual ones of a new file.
                const QFileInfo existing(targetPath);
                // Set while the file still has its temporary name, so the target does not first
                // appear with owner-only access.
                clear.setPermissions(existing.exists()
                                         ? existing.permissions()
                                         : (kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
                clear.close();
                verified = platform::replaceFile(clear.fileName(), targetPath, nullptr);
            }
            // A failed replacement leaves both guards armed, and they remove the file and the new
            // folders.
            if (verified) {
                partial.release();
                created.release();
            }
        }
        return verified;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace ondrel::services::crypto
