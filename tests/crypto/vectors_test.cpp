// Published test vectors for the primitives under the encryption formats.
#include "services/crypto/aes256_gcm.h"
#include "services/crypto/argon2id.h"
#include "services/crypto/crypto_error.h"
#include "services/crypto/hkdf_sha256.h"
#include "services/crypto/hmac_sha256.h"

#include <gtest/gtest.h>

using namespace ondrel::services::crypto;

namespace {

// Runs the cryptographic primitives on inputs with known results: Argon2id, HKDF, HMAC and
// AES-256-GCM. Inputs and expected values are written as hex text; hex turns them into bytes and
// hexOf turns results back, so a mismatch prints as readable text. Beside the fixed vectors, the
// tests check that streaming in pieces equals one call and that bad parameters are reported with
// an exact message.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
std::string hexOf(QByteArrayView bytes) { return bytes.toByteArray().toHex().toStdString(); }

TEST(Argon2idVector, Rfc9106Section5_3)
{
    // Argon2id v19, t=3, m=32 KiB, p=4, with secret and associated data.
    const E2eeKdfProfile profile{3, 32, 4, 32};
    // The arguments are password, salt, profile, secret and associated data. The last two are both
    // byte arrays, so exchanging them would compile and show up as a different tag.
    const SecureBytes tag = argon2id(QByteArray(32, '\x01'), QByteArray(16, '\x02'), profile, QByteArray(8, '\x03'),
                                     QByteArray(12, '\x04'));
    EXPECT_EQ(hexOf(tag.view()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The function returns the exponent: 65536 is 2 to the 16th and gives 16, while 1 gives 0. The
// refused values cover no bit set (0), neighbours of a power (3 and 65535) and two bits set (96 is
// 64 + 32).
TEST(Argon2idVector, MemoryMustBeAPowerOfTwo)
{
    EXPECT_EQ(powerOfTwoExponent(65536), 16u);
    EXPECT_EQ(powerOfTwoExponent(1), 0u);
    for (const std::uint32_t bad : {0u, 3u, 65535u, 96u}) {
        // Caught by hand because the message is checked as well as the type. ADD_FAILURE lets the
        // loop go on to the next value.
        try {
            powerOfTwoExponent(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "memoryKb: must be a power of two for Argon2 memoryPowerOf2.");
        }
    }
}

TEST(Argon2idVector, LibraryRefusalIsATypedErrorWithItsMessage)
{
    // libargon2 needs a salt of at least 8 bytes.
    try {
        // "short" has 5 bytes. The 8 KiB of memory are the least Argon2 accepts for one lane, so
        // the salt is the one thing left to refuse.
        argon2id("password", "short", E2eeKdfProfile{1, 8, 1, 32});
        FAIL();
    } catch (const CryptoError &e) {
        EXPECT_STREQ(e.what(), "Argon2id derivation failed: Salt is too short");
    }
}

// The byte fields are hex text, and length is the number of output bytes to derive.
struct HkdfCase
{
    const char *name, *ikm, *salt, *info;
    std::size_t length;
    const char *okm;
};

class HkdfVector : public ::testing::TestWithParam<HkdfCase>
{};

TEST_P(HkdfVector, Rfc5869)
{
    const HkdfCase &c = GetParam();
    // The function takes info before length and salt last, unlike the field order of HkdfCase.
    const SecureBytes okm = hkdfSha256(hex(c.ikm), hex(c.info), c.length, hex(c.salt));
    EXPECT_EQ(hexOf(okm.view()), c.okm);
}

// 42 bytes are more than one SHA-256 output, so the expand step runs twice and the second block is
// cut to 10 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfVector,
    ::testing::Values(HkdfCase{"case1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
                               "f0f1f2f3f4f5f6f7f8f9", 42,
                               "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
                      // Case 3: empty salt and info, as every key of the formats uses the empty salt.
                      HkdfCase{"case3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
                               "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HmacVector, Rfc4231Cases1And2)
{
    EXPECT_EQ(hexOf(HmacSha256::digest(QByteArray(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hexOf(HmacSha256::digest("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// The pieces join to the message of the second case above, hence the same digest. The empty piece
// in between must not change the state.
TEST(HmacVector, PiecesGiveTheSameDigestAsOneMessage)
{
    HmacSha256 mac("Jefe");
    for (const char *piece : {"what do ", "", "ya want", " for nothing?"})
        mac.update(QByteArrayView(piece));
    EXPECT_EQ(hexOf(mac.finish()), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

struct GcmCase
{
    const char *name, *key, *nonce, *plain, *cipher, *tag;
};

class GcmVector : public ::testing::TestWithParam<GcmCase>
{};

// McGrew and Viega, "The Galois/Counter Mode of Operation", test cases 14 and 15 (AES-256, no
// associated data).
TEST_P(GcmVector, SealAndOpen)
{
    const GcmCase &c = GetParam();
    const SecureBytes key = SecureBytes::copyOf(hex(c.key));
    const QByteArray sealed = aes256GcmSeal(key, hex(c.nonce), hex(c.plain));
    // Sealing returns the cipher text with the tag directly behind it, in a single array.
    EXPECT_EQ(hexOf(sealed), std::string(c.cipher) + c.tag);
    const std::optional<SecureBytes> opened = aes256GcmOpen(key, hex(c.nonce), sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(hexOf(opened->view()), c.plain);

    QByteArray forged = sealed;
    // Flips the lowest bit of the last byte, which belongs to the tag: in case14 19 becomes 18.
    // The cipher text is untouched, so the refusal comes from the tag check alone.
    forged[forged.size() - 1] = static_cast<char>(forged.back() ^ 1);
    EXPECT_FALSE(aes256GcmOpen(key, hex(c.nonce), forged));
}

// case14 is a single 16-byte block, case15 runs over four.
INSTANTIATE_TEST_SUITE_P(
    McGrewViega, GcmVector,
    ::testing::Values(
        GcmCase{"case14", "0000000000000000000000000000000000000000000000000000000000000000",
                "000000000000000000000000", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
                "d0d1c8a799996bf0265b98b5d48ab919"},
        GcmCase{
            "case15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
            "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
            "b094dac5d93471bdec1a502270e3cc6c"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GcmVector, StreamedInUnevenPiecesEqualsOnePiece)
{
    const SecureBytes key =
        SecureBytes::copyOf(hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"));
    const QByteArray nonce = hex("cafebabefacedbaddecaf888");
    // 100003 is 6250 blocks of 16 bytes and 3 more, so the last block is incomplete.
    QByteArray data(100003, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    const QByteArray whole = aes256GcmSeal(key, nonce, data);
    Aes256GcmStream stream(Aes256GcmStream::Direction::Encrypt, key, nonce);
    QByteArray out(data.size(), Qt::Uninitialized);
    qsizetype at = 0;
    // The pieces add up to 100003. 1 and 15 together fill the first block, 16 is a whole one, and
    // 17 leaves the stream one byte into a block (49 = 3 * 16 + 1), so the two large pieces start
    // off a block boundary.
    for (const qsizetype piece : {1, 15, 16, 17, 4096, 95858}) {
        stream.update(reinterpret_cast<const unsigned char *>(data.constData() + at),
                      reinterpret_cast<unsigned char *>(out.data() + at), static_cast<std::size_t>(piece));
        at += piece;
    }
    // Guards the list of pieces: with a smaller sum the end of out would stay uninitialised and
    // the comparison below would mean nothing.
    ASSERT_EQ(at, data.size());
    // update has written the cipher text into out, so finishEncrypt adds nothing but the tag.
    EXPECT_EQ(out + stream.finishEncrypt(), whole);
}

} // namespace
