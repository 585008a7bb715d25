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

// A PUT to an upload intent, with exactly its headers, as the player sends it.
inline httplib::Result putBlob(const ServerProcess &server, const nlohmann::json &intent, const std::string &bytes)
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
    return server.client().Put(localTarget(server, intent["upload_url"]), headers, bytes, type.c_str());
}

inline httplib::Result getBlob(const ServerProcess &server, const std::string &url)
{
    return server.client().Get(localTarget(server, url));
}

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
