// Pre-signed S3 URLs (AWS Signature Version 4 in the query string) against the example that
// AWS publishes for a pre-signed GET ("Authenticating Requests: Using Query Parameters").
#include "signing/sigv4_presigner.h"

#include <gtest/gtest.h>

using namespace ondrel::server;

namespace {

// The published example's inputs: its keys are AWS's documentation keys, not real ones.
SigV4Presigner examplePresigner()
{
    return SigV4Presigner({"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}, "us-east-1");
}

PresignRequest exampleGet()
{
    PresignRequest r;
    r.method = "GET";
    r.host = "examplebucket.s3.amazonaws.com";
    r.path = "/test.txt";
    r.nowSeconds = 1369353600; // 2013-05-24T00:00:00Z
    r.expiresSeconds = 86400;
    return r;
}

} // namespace

TEST(SigV4Presigner, PublishedPresignedGetExample)
{
    const auto signer = examplePresigner();
    EXPECT_EQ(signer.canonicalRequest(exampleGet()),
              "GET\n"
              "/test.txt\n"
              "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2F"
              "aws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host\n"
              "host:examplebucket.s3.amazonaws.com\n"
              "\n"
              "host\n"
              "UNSIGNED-PAYLOAD");
    EXPECT_EQ(signer.presignedUrl("https", exampleGet()),
              "https://examplebucket.s3.amazonaws.com/test.txt"
              "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2F"
              "aws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
              "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4Presigner, EverySignedPartChangesTheSignature)
{
    const auto signer = examplePresigner();
    const auto signatureOf = [&](const PresignRequest &r) {
        const auto query = signer.presignedQuery(r);
        return query.substr(query.rfind('=') + 1);
    };
    const std::string published = signatureOf(exampleGet());
    std::vector<PresignRequest> changed(5, exampleGet());
    changed[0].method = "PUT";
    changed[1].host = "examplebucket.s3.amazonaws.com:8080";
    changed[2].path = "/test.txT";
    changed[3].nowSeconds += 1;
    changed[4].expiresSeconds = 3600;
    for (const auto &r : changed)
        EXPECT_NE(signatureOf(r), published) << r.method << " " << r.host << r.path;
    const SigV4Presigner otherRegion({"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}, "eu-west-1");
    const auto query = otherRegion.presignedQuery(exampleGet());
    EXPECT_NE(query.substr(query.rfind('=') + 1), published);
}

TEST(SigV4Presigner, PathEncoding)
{
    EXPECT_EQ(SigV4Presigner::encodePath("/bucket/encrypted/v-1_a/ab~c.d"), "/bucket/encrypted/v-1_a/ab~c.d");
    EXPECT_EQ(SigV4Presigner::encodePath("/b/a b+c=d&e"), "/b/a%20b%2Bc%3Dd%26e");
    EXPECT_EQ(SigV4Presigner::encodePath("/b/caf\xc3\xa9"), "/b/caf%C3%A9");
}

TEST(SigV4Presigner, ExpiryOutsideOneSecondToSevenDaysIsRefused)
{
    const auto signer = examplePresigner();
    for (int expires : {0, -1, 604801}) {
        auto r = exampleGet();
        r.expiresSeconds = expires;
        EXPECT_THROW(signer.presignedQuery(r), std::invalid_argument) << expires;
    }
}
