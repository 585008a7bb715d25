// The encrypted blob file: layout, streamed round trips, and every kind of bad blob leaving
// nothing behind.
#include "services/crypto/crypto_error.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/crypto/encrypted_blob_file.h"
#include "services/crypto/secure_random.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <functional>

using namespace ondrel::services::crypto;
using ondrel::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Encrypts small files into blobs through E2eeCryptoService, decrypts them again and compares the
// bytes, the blob layout and the folder contents afterwards. The encrypt helper of the fixture
// feeds the tests that need a good blob: it writes the clear bytes, has the service produce a blob
// in the temp folder and returns its path. The round trip tests read that blob byte by byte, while
// the damage tests spoil a copy and expect a plain false with no trace on disk. Key, temp folder
// and service belong to the fixture, so every test starts with a new random key.
const QString kContentId = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
const QString kOtherContentId = u"0000d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
constexpr qsizetype kBuffer = EncryptedBlobFile::kBufferSize;

// The i / 251 term shifts the sequence, so it does not repeat every 256 bytes: byte 0 is 0 and
// byte 256 is 1, although 256 * 31 ends in a zero byte. Swapped or repeated pieces of a stream
// therefore tend to show up in a comparison. A shorter pattern is a prefix of a longer one.
QByteArray patterned(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    return data;
}

// Lists working files by the name prefix that finished blobs carry too. Hidden files count, and a
// folder that does not exist gives an empty list.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({u"ondrel_e2ee_*"_s}, QDir::Files | QDir::Hidden);
}

class BlobFileTest : public ::testing::Test
{
protected:
    // The order of these members matters: temp is built from dir and service from temp, and C++
    // initialises members in the order of declaration.
    TempDir dir;
    QString temp = dir.file(u"tmp"_s);
    E2eeCryptoService service{temp};
    SecureBytes fileKey = SecureBytes::copyOf(randomBytes(32));

    // Uses EXPECT because ASSERT needs a function returning void. A failed encryption is recorded
    // and comes back as an empty path.
    QString encrypt(const QByteArray &clear)
    {
        dir.write(u"clear.bin"_s, clear);
        const std::optional<QString> blob = service.encryptFileToBlob(kContentId, fileKey, dir.file(u"clear.bin"_s));
        EXPECT_TRUE(blob);
        return blob.value_or(QString());
    }
};

class BlobRoundTrip : public BlobFileTest, public ::testing::WithParamInterface<qsizetype>
{};

TEST_P(BlobRoundTrip, LayoutAndDecryptIntoANewFolder)
{
    const QByteArray clear = patterned(GetParam());
    const QString blobPath = encrypt(clear);
    // The name is the prefix, at least 16 digits, an underscore and one to seven digits.
    EXPECT_TRUE(
        QRegularExpression(u"^ondrel_e2ee_\\d{16,}_\\d{1,7}\\.bin$"_s).match(QFileInfo(blobPath).fileName()).hasMatch())
        << blobPath.toStdString();
    EXPECT_EQ(QFileInfo(blobPath).absolutePath(), QDir(temp).absolutePath());
    EXPECT_EQ(QDir(temp).entryList(QDir::Files).size(), 1) << "no partial file beside the blob";

    QFile file(blobPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray blob = file.readAll();
    // The header takes 35 bytes: magic 4, version 1, nonce length 1, nonce 12 (bytes 6 to 17), tag
    // length 1 (byte 18), tag 16 (bytes 19 to 34). The cipher text starts at byte 35 and is as
    // long as the clear text.
    ASSERT_EQ(blob.size(), clear.size() + 35);
    EXPECT_EQ(blob.first(4), "NVB2");
    EXPECT_EQ(blob.at(4), 1);
    EXPECT_EQ(blob.at(5), 12);
    EXPECT_EQ(blob.at(18), 16);
    EXPECT_NE(blob.sliced(19, 16), QByteArray(16, '\0')) << "the tag is patched in";
    // Below 64 bytes the slice would run past the end of the blob, and a single byte could equal
    // its clear byte by chance.
    if (clear.size() >= 64)
        EXPECT_NE(blob.sliced(35, 64), clear.first(64));

    // Neither new nor new/deeper exists yet, so decryption has to create both.
    const QString target = dir.file(u"new/deeper/track.flac"_s);
    ASSERT_TRUE(service.decryptBlobFileToPath(kContentId, blobPath, fileKey, target));
    EXPECT_EQ(dir.read(u"new/deeper/track.flac"_s), clear);
    EXPECT_TRUE(leftovers(dir.file(u"new/deeper"_s)).isEmpty());
}

// The sizes sit on the edges of the streaming loop: nothing, one byte, one less than a buffer,
// exactly one, one more, and three full buffers with a rest of 17.
INSTANTIATE_TEST_SUITE_P(Sizes, BlobRoundTrip,
                         ::testing::Values(qsizetype(0), qsizetype(1), kBuffer - 1, kBuffer, kBuffer + 1,
                                           3 * kBuffer + 17));

// Key, content id and clear bytes are equal in both calls, so the difference has to come from what
// is picked per call, such as the nonce. Different paths also mean that the second blob does not
// overwrite the first.
TEST_F(BlobFileTest, TwoEncryptionsOfOneFileDiffer)
{
    const QByteArray clear = patterned(1000);
    const QString a = encrypt(clear);
    const QString b = encrypt(clear);
    EXPECT_NE(a, b);
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_NE(fa.readAll(), fb.readAll());
}

// One way to spoil a good blob. damage edits the bytes in place; with otherContentId set the bytes
// can stay intact and the blob is opened under an id it was not made for.
struct BadBlob
{
    const char *name;
    std::function<void(QByteArray &blob)> damage;
    bool otherContentId = false;
};

class BadBlobTest : public BlobFileTest, public ::testing::WithParamInterface<BadBlob>
{};

TEST_P(BadBlobTest, GivesFalseAndLeavesNothing)
{
    // More than two buffers long, so a streaming reader can have written clear bytes before the
    // tag at last proves wrong. Those bytes must not reach the target.
    const QString good = encrypt(patterned(2 * kBuffer + 5));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray blob = file.readAll();
    file.close();
    GetParam().damage(blob);
    dir.write(u"bad.nvb"_s, blob);
    const QString contentId = GetParam().otherContentId ? kOtherContentId : kContentId;

    // An existing target keeps its content; a target in a missing folder leaves no folder.
    dir.write(u"music/kept.mp3"_s, "old content");
    EXPECT_FALSE(
        service.decryptBlobFileToPath(contentId, dir.file(u"bad.nvb"_s), fileKey, dir.file(u"music/kept.mp3"_s)));
    EXPECT_EQ(dir.read(u"music/kept.mp3"_s), "old content");
    EXPECT_EQ(QDir(dir.file(u"music"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"kept.mp3"_s});

    EXPECT_FALSE(
        service.decryptBlobFileToPath(contentId, dir.file(u"bad.nvb"_s), fileKey, dir.file(u"fresh/a/b.mp3"_s)));
    // Looking at the topmost missing folder covers the whole path: a leftover fresh/a would keep
    // fresh in existence too.
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"fresh"_s)));
}

// The cases follow the layout. Seven bytes end inside the nonce, and 30 bytes keep 11 of the 16
// tag bytes. headerOnly is well formed, as an empty file also gives 35 bytes, so it has to fail on
// the tag, which belongs to other content. The names become part of the test names, where
// GoogleTest takes letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BadBlobTest,
    ::testing::Values(
        BadBlob{"empty", [](QByteArray &b) { b.clear(); }}, BadBlob{"sevenBytes", [](QByteArray &b) { b.truncate(7); }},
        BadBlob{"otherMagic", [](QByteArray &b) { b[3] = '1'; }}, BadBlob{"version2", [](QByteArray &b) { b[4] = 2; }},
        BadBlob{"nonceLength13", [](QByteArray &b) { b[5] = 13; }},
        BadBlob{"nonceLengthPastTheEnd",
                [](QByteArray &b) {
                    // A nonce of 127 bytes starting at byte 6 would end at 133, far past the 40
                    // bytes that are left. Trusting the length byte would read outside the blob.
                    b[5] = 0x7f;
                    b.truncate(40);
                }},
        BadBlob{"tagLength15", [](QByteArray &b) { b[18] = 15; }},
        BadBlob{"cutInTheTag", [](QByteArray &b) { b.truncate(30); }},
        BadBlob{"headerOnly", [](QByteArray &b) { b.truncate(35); }},
        BadBlob{"truncatedByOne", [](QByteArray &b) { b.chop(1); }},
        BadBlob{"oneByteAppended", [](QByteArray &b) { b.append('\0'); }},
        BadBlob{"flippedCipherByte", [](QByteArray &b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); }},
        BadBlob{"flippedTagByte", [](QByteArray &b) { b[20] = char(b[20] ^ 0x80); }},
        BadBlob{"flippedNonceByte", [](QByteArray &b) { b[6] = char(b[6] ^ 0x01); }},
        BadBlob{"otherContentId", [](QByteArray &) {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BlobFileTest, WrongFileKeyOrMissingBlobGivesFalse)
{
    const QString blob = encrypt(patterned(100));
    const SecureBytes otherKey = SecureBytes::copyOf(randomBytes(32));
    EXPECT_FALSE(service.decryptBlobFileToPath(kContentId, blob, otherKey, dir.file(u"out.mp3"_s)));
    EXPECT_FALSE(
        service.decryptBlobFileToPath(kContentId, dir.file(u"missing.nvb"_s), fileKey, dir.file(u"out.mp3"_s)));
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"out.mp3"_s)));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

TEST_F(BlobFileTest, GoodBlobReplacesAnExistingTarget)
{
    const QByteArray clear = patterned(5000);
    const QString blob = encrypt(clear);
    dir.write(u"music/t.mp3"_s, "previous");
    ASSERT_TRUE(service.decryptBlobFileToPath(kContentId, blob, fileKey, dir.file(u"music/t.mp3"_s)));
    EXPECT_EQ(dir.read(u"music/t.mp3"_s), clear);
    EXPECT_TRUE(leftovers(dir.file(u"music"_s)).isEmpty());
}

TEST_F(BlobFileTest, MissingSourceIsNoneAndUnreadableSourceRaisesWithoutLeavingABlob)
{
    EXPECT_FALSE(service.encryptFileToBlob(kContentId, fileKey, dir.file(u"missing.mp3"_s)));
    // A folder exists but cannot be read as a file, which separates "missing" (no value) from
    // "unreadable" (CryptoError).
    QDir().mkpath(dir.file(u"a-folder.mp3"_s));
    EXPECT_THROW(service.encryptFileToBlob(kContentId, fileKey, dir.file(u"a-folder.mp3"_s)), CryptoError);
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(BlobFileTest, ContentIdIsNoneForAMissingFile)
{
    EXPECT_FALSE(service.computeContentIdForFile(fileKey, dir.file(u"missing.mp3"_s)));
    dir.write(u"a.mp3"_s, patterned(kBuffer + 3));
    const std::optional<QString> id = service.computeContentIdForFile(fileKey, dir.file(u"a.mp3"_s));
    ASSERT_TRUE(id);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(*id).hasMatch());
}

// Six jobs share one service and one temp folder. The lengths differ by 1000 bytes, and since the
// patterns share their beginning, it is the length that would reveal a blob swapped between
// workers. Jobs return a bool and the expectations run in the test's own thread.
TEST_F(BlobFileTest, WorkersEncryptAndDecryptAtOnce)
{
    QList<int> jobs{0, 1, 2, 3, 4, 5};
    const QList<bool> results = QtConcurrent::blockingMapped(jobs, [this](int i) {
        const QByteArray clear = patterned(kBuffer / 2 + i * 1000);
        const QString source = dir.file(u"w%1.bin"_s.arg(i));
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(clear) != clear.size())
            return false;
        // Closing flushes QFile's buffer. Without it the service, which opens the file by path,
        // could read a shorter file.
        f.close();
        const std::optional<QString> blob = service.encryptFileToBlob(kContentId, fileKey, source);
        const QString target = dir.file(u"w%1/out.bin"_s.arg(i));
        if (!blob || !service.decryptBlobFileToPath(kContentId, *blob, fileKey, target))
            return false;
        QFile out(target);
        return out.open(QIODevice::ReadOnly) && out.readAll() == clear;
    });
    for (const bool ok : results)
        EXPECT_TRUE(ok);
}

} // namespace
