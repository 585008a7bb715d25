// Metadata JSON, "enc:v1:" names, the probe, the key chain, Base64 rules and the crypto
// context reading.
#include "services/crypto/base64_rules.h"
#include "services/crypto/crypto_context.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/crypto/secure_random.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ondrel::services::crypto;
using namespace Qt::StringLiterals;

namespace {

// Pins down the text forms around the encryption: metadata JSON, encrypted playlist names, the
// master key probe, Base64 and the salt in a crypto context. Keys are random 32-byte values from
// randomKey, so the encryption tests check relations instead of fixed bytes: two results differ,
// both open again, and a wrong key, id or nonce gives nothing. Lengths are measured after
// decodeBase64, which makes those tests depend on the Base64 rules that have their own table
// further down. The reading rules for JSON, Base64 and the crypto context are tables in which an
// empty optional or a null salt stands for a refusal.
SecureBytes randomKey() { return SecureBytes::copyOf(randomBytes(32)); }

class FormatsTest : public ::testing::Test
{
protected:
    // The argument is the folder for blobs, as in the blob file tests. No test of this fixture
    // encrypts a file, so an empty path will do.
    E2eeCryptoService service{QString()};
    SecureBytes metaKey = randomKey();
};

TEST(MetadataJson, CompactInOrderEscapingOnlyQuotesBackslashAndControls)
{
    E2eeMetadataPlain plain;
    plain.relativePath = u"Jazz/\"Blue\" \\ Train/ночь 音\t\n\r\b\f\x01\x1f\x7f.mp3"_s;
    plain.title = u"Blue / Train"_s;
    plain.format = u"mp3"_s;
    plain.durationMs = 215000;
    EXPECT_EQ(plain.toJson(),
              QByteArray("{\"v\":1,\"relative_path\":\"Jazz/\\\"Blue\\\" \\\\ Train/") + u"ночь 音"_s.toUtf8()
                  + "\\t\\n\\r\\b\\f\\u0001\\u001f\x7f.mp3\",\"title\":\"Blue / Train\",\"artist\":null,"
                    "\"format\":\"mp3\",\"duration_ms\":215000}");
    // The second half swaps the roles: the artist is now present and the duration absent, so both
    // optional fields are seen in both states.
    plain.artist = u"Coltrane"_s;
    plain.durationMs.reset();
    EXPECT_TRUE(plain.toJson().endsWith(",\"artist\":\"Coltrane\",\"format\":\"mp3\",\"duration_ms\":null}"));
}

struct FromJsonCase
{
    const char *name;
    const char *json;
    // Without a value the whole text must be refused; a dropped duration or artist is an empty
    // field inside a value.
    std::optional<E2eeMetadataPlain> expected;
};

// The braces fill E2eeMetadataPlain by position. Path, title and format are all QString, so
// exchanging two of them would still compile.
E2eeMetadataPlain meta(QString path, QString title, std::optional<QString> artist, QString format,
                       std::optional<qint64> duration)
{
    return {std::move(path), std::move(title), std::move(artist), std::move(format), duration};
}

class MetadataFromJson : public ::testing::TestWithParam<FromJsonCase>
{};

TEST_P(MetadataFromJson, ReadsLeniently)
{
    EXPECT_EQ(E2eeMetadataPlain::fromJsonText(GetParam().json), GetParam().expected);
}

// Text is trimmed and the format lower-cased: " FLAC " becomes "flac". A blank title falls back to
// the last path segment, so "x/y/Song.flac" gives "Song.flac". A duration may be text or a
// fraction, cut to 215000 from 215000.9, and an unusable one is dropped while the rest is kept. A
// missing or blank path, a title that is not text, a root that is not an object, broken JSON and
// invalid UTF-8 refuse the whole text. The "v" key may be absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataFromJson,
    ::testing::Values(
        FromJsonCase{"full",
                     R"({"v":1,"relative_path":"a/b.mp3","title":"T","artist":"A","format":"mp3","duration_ms":5})",
                     meta(u"a/b.mp3"_s, u"T"_s, u"A"_s, u"mp3"_s, 5)},
        FromJsonCase{"blankTitleTakesLastSegment",
                     R"({"relative_path":" x/y/Song.flac ","title":"  ","format":" FLAC "})",
                     meta(u"x/y/Song.flac"_s, u"Song.flac"_s, std::nullopt, u"flac"_s, std::nullopt)},
        FromJsonCase{"emptyArtistIsAbsent", R"({"relative_path":"a.mp3","title":"t","artist":"  ","format":"mp3"})",
                     meta(u"a.mp3"_s, u"t"_s, std::nullopt, u"mp3"_s, std::nullopt)},
        FromJsonCase{"nullArtistIsAbsent", R"({"relative_path":"a.mp3","title":"t","artist":null,"format":"mp3"})",
                     meta(u"a.mp3"_s, u"t"_s, std::nullopt, u"mp3"_s, std::nullopt)},
        FromJsonCase{"durationAsText", R"({"relative_path":"a","title":"t","duration_ms":"215000"})",
                     meta(u"a"_s, u"t"_s, std::nullopt, QString(), 215000)},
        FromJsonCase{"durationTruncated", R"({"relative_path":"a","title":"t","duration_ms":215000.9})",
                     meta(u"a"_s, u"t"_s, std::nullopt, QString(), 215000)},
        FromJsonCase{"durationNotANumber", R"({"relative_path":"a","title":"t","duration_ms":"soon"})",
                     meta(u"a"_s, u"t"_s, std::nullopt, QString(), std::nullopt)},
        FromJsonCase{"durationOfWrongType", R"({"relative_path":"a","title":"t","duration_ms":true})",
                     meta(u"a"_s, u"t"_s, std::nullopt, QString(), std::nullopt)},
        FromJsonCase{"emptyPath", R"({"relative_path":"  ","title":"t"})", std::nullopt},
        FromJsonCase{"missingPath", R"({"title":"t"})", std::nullopt},
        FromJsonCase{"titleOfWrongType", R"({"relative_path":"a","title":7})", std::nullopt},
        FromJsonCase{"notAnObject", R"(["a"])", std::nullopt},
        FromJsonCase{"notJson", "{\"relative_path\":", std::nullopt},
        FromJsonCase{"invalidUtf8", "{\"relative_path\":\"\xff\xfe\"}", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormatsTest, MetadataEncryptionsDifferAndBothDecrypt)
{
    const E2eeMetadataPlain plain = meta(u"Jazz/ночь.mp3"_s, u"Ночь"_s, u"Ü"_s, u"mp3"_s, 1234);
    const E2eeEncryptedMetadata a = service.encryptTrackMetadata(metaKey, plain, u"track-1"_s);
    const E2eeEncryptedMetadata b = service.encryptTrackMetadata(metaKey, plain, u"track-1"_s);
    EXPECT_NE(a.metadataCiphertext, b.metadataCiphertext);
    EXPECT_NE(a.metadataNonce, b.metadataNonce);
    EXPECT_EQ(decodeBase64(a.metadataNonce)->size(), 12);
    // The cipher text is as long as the JSON, and the 16-byte tag follows it.
    EXPECT_EQ(decodeBase64(a.metadataCiphertext)->size(), plain.toJson().size() + 16);
    EXPECT_EQ(service.decryptTrackMetadata(a.metadataCiphertext, metaKey, a.metadataNonce, u"track-1"_s), plain);
    EXPECT_EQ(service.decryptTrackMetadata(b.metadataCiphertext, metaKey, b.metadataNonce, u"track-1"_s), plain);

    // The track id is bound to the cipher text, so metadata moved to another track does not open
    // even with the right key and nonce. Wrong input gives no value instead of an exception.
    EXPECT_FALSE(service.decryptTrackMetadata(a.metadataCiphertext, metaKey, a.metadataNonce, u"track-2"_s));
    EXPECT_FALSE(service.decryptTrackMetadata(a.metadataCiphertext, randomKey(), a.metadataNonce, u"track-1"_s));
    EXPECT_FALSE(service.decryptTrackMetadata(a.metadataCiphertext, metaKey, b.metadataNonce, u"track-1"_s));
    EXPECT_FALSE(service.decryptTrackMetadata(u"not base64!"_s, metaKey, a.metadataNonce, u"track-1"_s));
    // This is valid Base64, but its 5 bytes are fewer than a 16-byte tag.
    EXPECT_FALSE(service.decryptTrackMetadata(encodeBase64("short"), metaKey, a.metadataNonce, u"track-1"_s));
}

TEST_F(FormatsTest, PlaylistNames)
{
    const QString name = u"Ночной джаз – 夜"_s;
    const QString a = service.encryptPlaylistName(metaKey, name, u"pl-1"_s);
    const QString b = service.encryptPlaylistName(metaKey, name, u"pl-1"_s);
    EXPECT_NE(a, b);
    ASSERT_TRUE(a.startsWith(u"enc:v1:"_s));
    const QStringList parts = a.split(u':');
    // The parts are "enc", "v1", the nonce and the cipher text. The Base64 alphabets have no
    // colon, so splitting on it is unambiguous.
    ASSERT_EQ(parts.size(), 4);
    // 12 nonce bytes make exactly 16 Base64 characters, with no padding.
    EXPECT_EQ(parts[2].size(), 16);
    EXPECT_FALSE(a.contains(u'+') || a.contains(u'/'));
    EXPECT_EQ(service.decryptPlaylistName(metaKey, u"pl-1"_s, a), name);
    EXPECT_EQ(service.decryptPlaylistName(metaKey, u"pl-1"_s, b), name);
    EXPECT_EQ(service.decryptPlaylistName(metaKey, u"pl-1"_s, a + u":ignored"_s), name);
    // Unpadded parts are completed.
    QString unpadded = a;
    unpadded.remove(u'=');
    EXPECT_EQ(service.decryptPlaylistName(metaKey, u"pl-1"_s, unpadded), name);

    // A name without the prefix counts as plain text and comes back unchanged, whatever the key.
    // Once the prefix is there, a missing part means no value, not the raw text.
    EXPECT_EQ(service.decryptPlaylistName(metaKey, u"pl-1"_s, u"Road trip"_s), u"Road trip"_s);
    EXPECT_FALSE(service.decryptPlaylistName(metaKey, u"pl-1"_s, u"enc:v1:abc"_s));
    EXPECT_FALSE(service.decryptPlaylistName(metaKey, u"pl-2"_s, a));
    EXPECT_FALSE(service.decryptPlaylistName(randomKey(), u"pl-1"_s, a));
    // "AAAA" decodes to 3 bytes, too few to hold a tag, while the nonce taken from a is a good
    // one.
    EXPECT_FALSE(service.decryptPlaylistName(metaKey, u"pl-1"_s, u"enc:v1:"_s + parts[2] + u":AAAA"_s));
}

TEST_F(FormatsTest, ProbeOpensOnlyWithItsMasterKey)
{
    const SecureBytes masterKey = randomKey();
    const E2eeProbeEnvelope probe = service.createProbe(masterKey);
    EXPECT_EQ(decodeBase64(probe.nonceB64)->size(), 12);
    // Taking off a 16-byte tag leaves 15 bytes of clear text.
    EXPECT_EQ(decodeBase64(probe.ciphertextB64)->size(), 31);
    EXPECT_TRUE(service.verifyProbe(masterKey, probe));
    EXPECT_FALSE(service.verifyProbe(randomKey(), probe));
    // Text that is not Base64 and a cipher text of 10 bytes both give false, the same answer as a
    // wrong key.
    EXPECT_FALSE(service.verifyProbe(masterKey, {probe.nonceB64, u"!!"_s}));
    EXPECT_FALSE(service.verifyProbe(masterKey, {probe.nonceB64, encodeBase64("0123456789")}));
    EXPECT_NE(service.createProbe(masterKey), probe);
}

TEST_F(FormatsTest, MasterKeyFromPasswordAndSaltWithTheFixedProfile)
{
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const SecureBytes a = service.deriveMasterKey(u"correct horse"_s, salt);
    EXPECT_EQ(a.size(), 32u);
    // The password may come as a QString or as its UTF-8 bytes; both must lead to the same key.
    EXPECT_TRUE(a.equals(service.deriveMasterKey(SecureBytes::copyOf(QByteArrayView("correct horse")), salt)));
    const E2eeKeyMaterial material = service.deriveKeyMaterial(a);
    // Ties the index key to its HKDF label. With another label the same master key would give
    // another index key.
    EXPECT_TRUE(material.indexKey.equals(E2eeCryptoService::hkdf(u"ondrel:index:v1"_s, a)));
    EXPECT_FALSE(material.indexKey.equals(material.metaKey));
    EXPECT_FALSE(material.metaKey.equals(material.fileKey));
    // Three passes, 65536 KiB of memory, one lane, 32 bytes of output. Argon2 mixes these numbers
    // into its result, so changing one gives a different master key for the same password and
    // salt.
    EXPECT_EQ(service.profile(), (E2eeKdfProfile{3, 65536, 1, 32}));
}

struct Base64Case
{
    const char *text;
    std::optional<QByteArray> standard; // decodeBase64
    std::optional<QByteArray> url;      // decodeBase64Url
};

// Both decoders take both alphabets and differ in padding: the standard one insists on it, the URL
// one completes it, even for the half-padded "Zg=". A lone "Z" carries just 6 bits, less than a
// byte, and fails in both. So do blanks, line breaks and misplaced padding. Empty text is a valid
// empty value, not a refusal.
TEST(Base64Rules, Table)
{
    const Base64Case cases[] = {
        {"", QByteArray(), QByteArray()},
        {"Zm9v", "foo", "foo"},
        {"Zm8=", "fo", "fo"},
        {"Zg==", "f", "f"},
        {"Zm8", std::nullopt, "fo"},
        {"Zg", std::nullopt, "f"},
        {"Z", std::nullopt, std::nullopt},
        {"-_8=", QByteArray("\xfb\xff", 2), QByteArray("\xfb\xff", 2)},
        {"+/8=", QByteArray("\xfb\xff", 2), QByteArray("\xfb\xff", 2)},
        {"Zm 9", std::nullopt, std::nullopt},
        {"Z=g=", std::nullopt, std::nullopt},
        {"Zg=", std::nullopt, "f"},
        {"====", std::nullopt, std::nullopt},
        {"Zm9v\n", std::nullopt, std::nullopt},
    };
    for (const Base64Case &c : cases) {
        EXPECT_EQ(decodeBase64(QString::fromLatin1(c.text)), c.standard) << c.text;
        EXPECT_EQ(decodeBase64Url(QString::fromLatin1(c.text)), c.url) << c.text;
    }
    // The bytes fb ff split into the 6-bit groups 62, 63 and 60. The first two are where the
    // alphabets differ ("+/" against "-_"), and 60 is "8" in both. Both encoders write the
    // padding.
    EXPECT_EQ(encodeBase64(QByteArray("\xfb\xff", 2)), u"+/8="_s);
    EXPECT_EQ(encodeBase64Url(QByteArray("\xfb\xff", 2)), u"-_8="_s);
}

// The salt may sit at the top level or inside "context", and a null "salt" falls back to
// "user_salt". An empty "salt" does not fall back: it is reported as missing although "user_salt"
// is filled. A number or badly formed Base64 is a format error; "AAE" is one because the padding
// is required.
TEST(CryptoContextReading, Table)
{
    const struct
    {
        const char *json;
        const char *saltBase64; // nullptr: an error
        const char *error;
    } cases[] = {
        {R"({"salt":"AAEC"})", "AAEC", ""},
        {R"({"salt":null,"user_salt":" AAEC "})", "AAEC", ""},
        {R"({"context":{"salt":"AAEC"},"other":1})", "AAEC", ""},
        {R"({"salt":"-_8="})", "-_8=", ""},
        {R"({"salt":"","user_salt":"AAEC"})", nullptr, "Crypto context is missing salt."},
        {R"({})", nullptr, "Crypto context is missing salt."},
        {R"({"context":{"salt":"  "}})", nullptr, "Crypto context is missing salt."},
        {R"({"salt":"***="})", nullptr, "Crypto context salt has invalid format."},
        {R"({"salt":"AAE"})", nullptr, "Crypto context salt has invalid format."},
        {R"({"user_salt":12})", nullptr, "Crypto context salt has invalid format."},
    };
    for (const auto &c : cases) {
        const CryptoContextReading reading = readCryptoContext(QJsonDocument::fromJson(c.json).object());
        if (c.saltBase64 != nullptr) {
            ASSERT_TRUE(reading.context) << c.json;
            // saltBase64 keeps the text as received apart from the trimmed blanks: "-_8=" is not
            // rewritten to the standard alphabet.
            EXPECT_EQ(reading.context->saltBase64, QString::fromLatin1(c.saltBase64));
            EXPECT_EQ(reading.context->salt, *decodeBase64(QString::fromLatin1(c.saltBase64)));
        } else {
            EXPECT_FALSE(reading.context) << c.json;
            EXPECT_EQ(reading.errorMessage, QString::fromLatin1(c.error)) << c.json;
        }
    }
}

} // namespace
