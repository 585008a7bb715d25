#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::server {

struct SmtpConfig
{
    std::string host; // empty: no SMTP, messages go to DATA/mailbox
    int port = 587;
    std::string security = "starttls"; // "starttls", "tls" (implicit, port 465) or "none" (loopback hosts only)
    std::string user;
    std::string sender;       // the From address
    std::string caFile;       // CA certificates for the relay (PEM); empty: the system's
    std::string passwordFile; // read at start; wins over the environment
    std::string passwordEnv = "ONDREL_SMTP_PASSWORD";
    std::string password; // resolved at start; never logged or written

    bool enabled() const { return !host.empty(); }
};

// An S3-compatible bucket for the blobs (path-style addressing). The keys come from
// `keysFile` (see readS3KeysFile) or, without one, from AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY; they are resolved at start and never logged or written.
struct S3Config
{
    std::string endpoint; // "https://s3.example.org" or "http://127.0.0.1:7480"; empty: blobs in DATA/blobs
    std::string bucket;
    std::string region = "us-east-1";
    std::string keysFile;
    std::string accessKeyId;     // resolved at start
    std::string secretAccessKey; // resolved at start

    bool enabled() const { return !endpoint.empty(); }
};

struct LoginPolicy
{
    int codeTtlSeconds = 600;
    int maxCodeAttempts = 5;
    int requestCooldownSeconds = 60;
    int requestsPerAddressPerHour = 10;
    int requestsPerClientPerHour = 30;
    int verifiesPerClientPerHour = 120;
    int accessTokenTtlSeconds = 900;
    std::int64_t refreshTokenTtlSeconds = 30LL * 24 * 3600;
};

struct QuotaConfig
{
    std::int64_t dailySyncRequests = 20'000;
    std::int64_t dailyUploadBytes = 50LL << 30;
    std::int64_t dailyDownloadBytes = 100LL << 30;
};

// Everything the service is told at start: flags, then a JSON config file (`--config FILE`,
// snake_case members, as in the README's example), then defaults. Flags win over the file.
struct ServerConfig
{
    std::filesystem::path dataDir;
    std::string listenHost = "127.0.0.1";
    int listenPort = 8787;
    std::string publicUrl;          // base of pre-signed URLs; default http://HOST:PORT
    std::filesystem::path portFile; // when set, the bound port is written there (useful with port 0)
    // Metadata store: empty for SQLite in DATA/metadata.sqlite3, or a postgresql:// URI (may
    // carry a password: never logged; libpq's PGPASSWORD and ~/.pgpass work too).
    std::string databaseUrl;
    int databasePoolSize = 16; // PostgreSQL connections per process

    int threads = 0; // 0: 16 per core, at least 128 (one per open connection)
    int readTimeoutSeconds = 30;
    int writeTimeoutSeconds = 30;
    int keepAliveTimeoutSeconds = 5;
    int keepAliveMaxCount = 10'000;
    std::int64_t maxJsonBodyBytes = 16LL << 20;
    int maxJsonDepth = 64;
    bool trustForwardedFor = false; // take the client address from X-Forwarded-For (behind a proxy)
    bool accessLog = false;

    std::int64_t maxTrackSizeBytes = 2LL << 30;
    std::string latestVersion;
    LoginPolicy login;
    QuotaConfig quotas;
    SmtpConfig smtp;
    S3Config s3;

    std::filesystem::path testClockFile; // `--test-clock FILE`: tests only

    std::string effectivePublicUrl() const;
    int effectiveThreads() const;
};

// Parses the command line (argv without the program name). Throws std::runtime_error with a
// message fit for the user on a bad flag, an unreadable or malformed config file, or values
// out of range. Resolves the SMTP password from its file or the environment.
ServerConfig parseServerConfig(const std::vector<std::string> &args);

std::string serverUsage();

// Reads an S3 keys file into `s3`: lines "access_key_id = ..." and "secret_access_key = ...";
// blank lines and lines starting with '#' are skipped. Throws std::runtime_error naming the
// file and what is missing (never a key's value).
void readS3KeysFile(const std::filesystem::path &file, S3Config &s3);

} // namespace ondrel::server
