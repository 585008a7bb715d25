/*
 * Checks how the repository turns the service's JSON answer into a crypto context, using the real
 * API client over loopback HTTP. The parameterised test scripts one answer per case and expects
 * either a context or an exception with a given message. A separate test covers a client without
 * an access token.
 */
#include "platform/clock.h"
#include "services/sync/crypto_context_repository.h"
#include "services/sync/sync_api_client.h"
#include "support/scripted_service.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using ondrel::platform::SystemClock;
using ondrel::services::CryptoContextRepository;
using ondrel::services::SyncApiClient;
using ondrel::services::SyncApiException;
using ondrel::services::crypto::CryptoContext;
using ondrel::test::await;
using ondrel::test::ScriptedService;

namespace {

struct ContextCase
{
    const char *name;
    const char *answer;
    std::optional<CryptoContext> expected; // none: refused with `message`
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const ContextCase &c, std::ostream *os) { *os << c.name; }

class CryptoContextRepositoryTest : public ::testing::TestWithParam<ContextCase>
{
protected:
    // Declaration order matters: the client needs the port of a running service, and the
    // repository needs the client. Destruction runs the other way, so the service goes last.
    ScriptedService service;
    SystemClock clock;
    SyncApiClient client{service.baseUrl(), clock};
    CryptoContextRepository repository{client};
};

TEST_P(CryptoContextRepositoryTest, ReadsTheSaltWithAuthorisation)
{
    const ContextCase &c = GetParam();
    service.answer("GET", "/v1/crypto/context", 200, c.answer);
    client.setAccessToken(u"access"_s);
    try {
        const CryptoContext context = await(repository.getContext());
        ASSERT_TRUE(c.expected.has_value()) << "accepted";
        EXPECT_EQ(context, *c.expected);
    } catch (const SyncApiException &e) {
        ASSERT_FALSE(c.expected.has_value()) << e.what();
        // The service answered 200, so this status is set on the client's side for an answer it
        // cannot use.
        EXPECT_EQ(e.statusCode(), 500);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer access");
}

// The last byte, ff, encodes as "/w==" in standard Base64 and "_w==" in the URL-safe alphabet, so
// this one salt exercises both alphabets and the padding.
const QByteArray kSalt = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// An accepted context keeps the salt's text as sent, apart from surrounding blanks, next to the
// decoded bytes. A blank salt counts as missing, not as malformed, while dropped padding is a
// format error.
INSTANTIATE_TEST_SUITE_P(
    Answers, CryptoContextRepositoryTest,
    ::testing::Values(ContextCase{"Salt", R"({"salt":" ABEiM0RVZneImaq7zN3u/w== ","kdf":"argon2id"})",
                                  CryptoContext{u"ABEiM0RVZneImaq7zN3u/w=="_s, kSalt}, nullptr},
                      ContextCase{"UrlSafeAlphabet", R"({"salt":"ABEiM0RVZneImaq7zN3u_w=="})",
                                  CryptoContext{u"ABEiM0RVZneImaq7zN3u_w=="_s, kSalt}, nullptr},
                      ContextCase{"UserSaltWhenSaltIsNull", R"({"salt":null,"user_salt":"ABEiM0RVZneImaq7zN3u/w=="})",
                                  CryptoContext{u"ABEiM0RVZneImaq7zN3u/w=="_s, kSalt}, nullptr},
                      ContextCase{"NestedContext", R"({"context":{"salt":"ABEiM0RVZneImaq7zN3u/w=="}})",
                                  CryptoContext{u"ABEiM0RVZneImaq7zN3u/w=="_s, kSalt}, nullptr},
                      ContextCase{"Missing", R"({"kdf":"argon2id"})", std::nullopt, "Crypto context is missing salt."},
                      ContextCase{"Blank", R"({"salt":"   "})", std::nullopt, "Crypto context is missing salt."},
                      ContextCase{"NotBase64", R"({"salt":"not base64!"})", std::nullopt,
                                  "Crypto context salt has invalid format."},
                      ContextCase{"Unpadded", R"({"salt":"ABEiM0RVZneImaq7zN3u/w"})", std::nullopt,
                                  "Crypto context salt has invalid format."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CryptoContextRepositoryAuthTest, WithoutATokenNothingIsSent)
{
    ScriptedService service;
    SystemClock clock;
    SyncApiClient client{service.baseUrl(), clock};
    CryptoContextRepository repository{client};
    EXPECT_THROW(await(repository.getContext()), SyncApiException);
    // With no request received, the exception cannot stem from a service answer.
    EXPECT_TRUE(service.requests().empty());
}

} // namespace
