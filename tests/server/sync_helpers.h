#pragma once

// Driving the sync exchange and the pre-signed transfers of a running service.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel::servertest {

struct Answer
{
    int status = 0;
    nlohmann::json body;
};

// One device of an account, logged in.
struct Device
{
    std::string uid;
    std::string token;
};

inline Device loginDevice(ServerProcess &server, const std::string &email)
{
    Device device{newUuid(), {}};
    device.token = server.login(email, device.uid).accessToken;
    return device;
}

inline Answer answerOf(const httplib::Result &res)
{
    if (!res)
        return {0, nullptr};
    return {res->status, jsonOf(res)};
}

inline std::string createVault(ServerProcess &server, const Device &device, const std::string &name = "Music")
{
    auto res =
        server.client().Post("/v1/vaults", ServerProcess::bearer(device.token),
                             nlohmann::json{{"name", name}, {"sync_mode", "merge_all"}}.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 201);
    return jsonOf(res).value("id", "");
}

inline Answer syncVault(ServerProcess &server, const Device &device, const std::string &vaultId,
                        const nlohmann::json &body, const std::string &idempotencyKey = {})
{
    auto headers = ServerProcess::bearer(device.token);
    if (!idempotencyKey.empty())
        headers.emplace("Idempotency-Key", idempotencyKey);
    return answerOf(server.client().Post("/v1/vaults/" + vaultId + "/sync", headers, body.dump(), "application/json"));
}

// The path and query of a URL that the service handed out for itself.
inline std::string localTarget(const ServerProcess &server, const std::string &url)
{
    const std::string base = server.baseUrl();
    EXPECT_EQ(url.substr(0, base.size()), base);
    return url.substr(base.size());
}

// The client for the host of an http:// URL and the URL's path and query: the service for its
// own blob URLs, the S3 store for pre-signed bucket URLs (tests/server/with_ceph.sh).
struct UrlTarget
{
    std::string host;
    int port = 80;
    std::string target;

    httplib::Client client() const
    {
        httplib::Client c(host, port);
        c.set_connection_timeout(5, 0);
        c.set_read_timeout(30, 0);
        c.set_write_timeout(30, 0);
        return c;
    }
};

inline UrlTarget urlTarget(const std::string &url)
{
    const std::string scheme = "http://";
    EXPECT_EQ(url.substr(0, scheme.size()), scheme) << url;
    const auto slash = url.find('/', scheme.size());
    const std::string authority = url.substr(scheme.size(), slash - scheme.size());
    const auto colon = authority.rfind(':');
    UrlTarget out;
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos)
        out.port = std::stoi(authority.substr(colon + 1));
    out.target = slash == std::string::npos ? "/" : url.substr(slash);
    return out;
}

// A PUT to an upload intent, with exactly its headers, as the player sends it.
inline httplib::Result putBlob(const nlohmann::json &intent, const std::string &bytes)
{
    httplib::Headers headers;
    std::string type = "application/octet-stream";
    const nlohmann::json given = intent.value("headers", nlohmann::json::object());
    for (const auto &[name, value] : given.items()) {
        if (name == "Content-Type")
            type = value.get<std::string>();
        else
            headers.emplace(name, value.get<std::string>());
    }
    const auto to = urlTarget(intent["upload_url"]);
    return to.client().Put(to.target, headers, bytes, type.c_str());
}

inline httplib::Result getBlob(const std::string &url)
{
    const auto to = urlTarget(url);
    return to.client().Get(to.target);
}

// The same with the service named, as older tests call them: the URL decides where it goes.
inline httplib::Result putBlob(const ServerProcess &, const nlohmann::json &intent, const std::string &bytes)
{
    return putBlob(intent, bytes);
}

inline httplib::Result getBlob(const ServerProcess &, const std::string &url) { return getBlob(url); }

// Tests of the service's own blob routes have nothing to test when players move blobs straight
// to an S3 store (tests/server/with_ceph.sh): those routes are off there.
#define ONDREL_SKIP_WHEN_BLOBS_IN_S3()                                                                                 \
    if (::ondrel::servertest::testS3())                                                                                \
    GTEST_SKIP() << "blobs go straight to the S3 store here; the service's own blob routes are off"

// An encrypted blob of a file of `plainBytes` bytes, as far as the service can tell.
inline std::string blobOfSize(std::size_t plainBytes, char fill = 'x')
{
    return "NVB2" + std::string(plainBytes + 31, fill);
}

inline nlohmann::json trackUpsert(const std::string &trackUid, const std::string &hash, std::uint64_t sizeBytes,
                                  bool hasLocalFile)
{
    return {{"type", "track_upsert"},
            {"payload",
             {{"track_uid", trackUid},
              {"has_local_file", hasLocalFile},
              {"size_bytes", sizeBytes},
              {"added_at", "2026-05-28T20:00:00Z"},
              {"format", "flac"},
              {"content_sha256", hash},
              {"metadata_ciphertext", "Y2lwaGVy"},
              {"metadata_nonce", "bm9uY2U="}}}};
}

} // namespace ondrel::servertest
