// Recovery commands: decrypt (and encrypt) blobs, names and track metadata with keys derived
// from the master password, which is read from standard input, never from the command line.
#include "cli_commands.h"
#include "cli_input.h"
#include "cli_storage.h"

#include "platform/file_durability.h"
#include "services/crypto/base64_rules.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/crypto/secure_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace ondrel::cli {

namespace {

using services::crypto::E2eeCryptoService;
using services::crypto::E2eeKeyMaterial;
using services::crypto::SecureBytes;

// Turns the --salt text into bytes. Text that does not decode and text that decodes to nothing are
// both refused, so key derivation does not start with an empty salt.
QByteArray saltFrom(const QString &text)
{
    const std::optional<QByteArray> salt = services::crypto::decodeBase64(text.trimmed());
    if (!salt || salt->isEmpty())
        throw CliError("--salt must be padded Base64 of at least one byte");
    return *salt;
}

QString contentIdFrom(const QString &text)
{
    // Lowercased first, so an id typed with capital digits is accepted and passed on in lower
    // case.
    const QString id = text.trimmed().toLower();
    static const QString hex = QStringLiteral("0123456789abcdef");
    // The length sets the starting value and each character can only turn it false: 63 digits fail
    // at once, and 64 characters with one "g" fail in the loop.
    bool ok = id.size() == 64;
    for (const QChar c : id)
        ok = ok && hex.contains(c);
    if (!ok)
        throw CliError("--content-id must be 64 hexadecimal digits");
    return id;
}

// The service (blob files go beside `workFolder`) and the key material of the password on
// standard input with the salt.
struct Keys
{
    E2eeCryptoService service;
    E2eeKeyMaterial material;
};

// Derives the keys in two steps: password and salt give the master key, which gives the material
// holding fileKey, indexKey and metaKey. Commands call this after their own argument checks, so a
// mistyped path is reported before the password is read.
Keys unlock(const QString &saltText, const QString &workFolder)
{
    // Decoded before the password is read, so a bad salt fails without waiting for input.
    const QByteArray salt = saltFrom(saltText);
    E2eeCryptoService service(workFolder);
    const SecureBytes password = readMasterPassword();
    const SecureBytes masterKey = service.deriveMasterKey(password, salt);
    E2eeKeyMaterial material = service.deriveKeyMaterial(masterKey);
    return Keys{std::move(service), std::move(material)};
}

void printLine(const QByteArray &utf8)
{
    // Writes by length, so a zero byte inside the text does not cut the output short.
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Being noreturn, it lets callers use their result right after the check. The message lists
// several causes because the failed call returns no reason.
[[noreturn]] void cannotDecrypt(const char *what)
{
    throw CliError(std::string("cannot decrypt the ") + what
                   + ": wrong master password, salt or identifier, or damaged input");
}

} // namespace

int runDecryptBlob(const QStringList &arguments)
{
    const QString contentId = contentIdFrom(arguments.at(1));
    const QString blob = arguments.at(2);
    const QString out = arguments.at(3);
    // Both paths are checked before unlock(), which waits for the password and derives the keys.
    if (!QFileInfo(blob).isFile())
        throw CliError("no blob file at " + QDir::toNativeSeparators(blob).toStdString());
    if (QFileInfo(out).isDir())
        throw CliError("OUT is a folder: " + QDir::toNativeSeparators(out).toStdString());
    const Keys keys = unlock(arguments.at(0), QDir::tempPath());
    // Decrypts beside OUT and replaces OUT only once the tag has verified.
    if (!keys.service.decryptBlobFileToPath(contentId, blob, keys.material.fileKey, out))
        cannotDecrypt("blob");
    return 0;
}

int runEncryptBlob(const QStringList &arguments)
{
    const QString contentId = contentIdFrom(arguments.at(1));
    const QString file = arguments.at(2);
    // Made absolute so that its folder can be taken below: with /data as the current folder,
    // "b.enc" becomes /data/b.enc and the work folder /data. Blob and OUT then share a folder,
    // which lets a rename put the blob in place.
    const QString out = QFileInfo(arguments.at(3)).absoluteFilePath();
    if (!QFileInfo(file).isFile())
        throw CliError("no file at " + QDir::toNativeSeparators(file).toStdString());
    // The blob is written complete beside OUT, then renamed over it.
    const Keys keys = unlock(arguments.at(0), QFileInfo(out).absolutePath());
    const std::optional<QString> blob = keys.service.encryptFileToBlob(contentId, keys.material.fileKey, file);
    // The file was there at the first check but can disappear while the password is being typed,
    // so an empty result is handled again.
    if (!blob)
        throw CliError("no file at " + QDir::toNativeSeparators(file).toStdString());
    QString error;
    if (!platform::replaceFile(*blob, out, &error)) {
        // Without this, a failed replacement would leave the finished blob lying beside OUT.
        QFile::remove(*blob);
        throw CliError("cannot write " + QDir::toNativeSeparators(out).toStdString() + ": " + error.toStdString());
    }
    return 0;
}

int runContentId(const QStringList &arguments)
{
    const QString file = arguments.at(1);
    if (!QFileInfo(file).isFile())
        throw CliError("no file at " + QDir::toNativeSeparators(file).toStdString());
    const Keys keys = unlock(arguments.at(0), QDir::tempPath());
    // The id is computed with indexKey, so it depends on the password and salt as well as on the
    // file.
    const std::optional<QString> id = keys.service.computeContentIdForFile(keys.material.indexKey, file);
    if (!id)
        throw CliError("cannot read " + QDir::toNativeSeparators(file).toStdString());
    printLine(id->toLatin1());
    return 0;
}

int runDecryptName(const QStringList &arguments)
{
    const Keys keys = unlock(arguments.at(0), QDir::tempPath());
    // The arguments arrive as salt, playlist uid, text. This call takes the uid before the text.
    const std::optional<QString> name =
        keys.service.decryptPlaylistName(keys.material.metaKey, arguments.at(1), arguments.at(2));
    if (!name)
        cannotDecrypt("playlist name");
    printLine(name->toUtf8());
    return 0;
}

int runEncryptName(const QStringList &arguments)
{
    const Keys keys = unlock(arguments.at(0), QDir::tempPath());
    // Here the name comes before the uid, the reverse of decryptPlaylistName(). Both are QString,
    // so the compiler would not notice a swap.
    printLine(keys.service.encryptPlaylistName(keys.material.metaKey, arguments.at(2), arguments.at(1)).toUtf8());
    return 0;
}

int runDecryptMetadata(const QStringList &arguments)
{
    const Keys keys = unlock(arguments.at(0), QDir::tempPath());
    // The order differs from the command line: ciphertext, key, nonce, then track uid. The three
    // texts share one type, so check their positions when changing this call.
    const std::optional<services::crypto::E2eeMetadataPlain> plain =
        keys.service.decryptTrackMetadata(arguments.at(2), keys.material.metaKey, arguments.at(3), arguments.at(1));
    if (!plain)
        cannotDecrypt("track metadata");
    printLine(plain->toJson());
    return 0;
}

int runEncryptMetadata(const QStringList &arguments)
{
    // Parsed before unlock(), so malformed JSON is reported without asking for the password.
    const std::optional<services::crypto::E2eeMetadataPlain> plain =
        services::crypto::E2eeMetadataPlain::fromJsonText(arguments.at(2).toUtf8());
    if (!plain)
        throw CliError("JSON must be a metadata object with a non-empty \"relative_path\"");
    const Keys keys = unlock(arguments.at(0), QDir::tempPath());
    const services::crypto::E2eeEncryptedMetadata encrypted =
        keys.service.encryptTrackMetadata(keys.material.metaKey, *plain, arguments.at(1));
    // Both values are printed because decrypt-metadata needs the nonce along with the ciphertext.
    // Each inner pair starts with a string, so the library builds an object, not an array.
    const nlohmann::ordered_json out{{"metadata_ciphertext", encrypted.metadataCiphertext.toStdString()},
                                     {"metadata_nonce", encrypted.metadataNonce.toStdString()}};
    printLine(QByteArray::fromStdString(out.dump()));
    return 0;
}

} // namespace ondrel::cli
