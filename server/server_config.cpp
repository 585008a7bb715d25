/*
 * Turns the command line and an optional JSON file into one checked ServerConfig.
 * parseServerConfig() starts from the struct's defaults, lays config files over them, then the
 * flags, and passes the merged result to validate(), which also trims trailing slashes from URLs.
 * Secrets are resolved last, from files or the environment, so a bad setting is reported before
 * any secret is read. Failures go through bad() as a std::runtime_error, whose text main prints
 * before it exits with status 2.
 */
#include "server_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef ONDREL_VERSION
// Lets a build that sets no version compile; the value is only the starting latestVersion, which
// the config file or --latest-version can replace.
#define ONDREL_VERSION ""
#endif

namespace ondrel::server {
namespace {
using nlohmann::json;

// [[noreturn]] tells the compiler that code after a failed check is not reached, so callers need
// no dummy return. The message is shown to the user, so it must not contain a secret.
[[noreturn]] void bad(const std::string &message) { throw std::runtime_error(message); }

// Splits at the last colon, so IPv6 hosts work: "[::1]:8787" gives host "::1" and port 8787. The
// config is changed only after both parts have passed.
void splitListen(const std::string &text, ServerConfig &c)
{
    const auto colon = text.rfind(':');
    // Refuses a missing colon, an empty host (":8787") and an empty port ("localhost:").
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        bad("--listen wants HOST:PORT, got \"" + text + "\"");
    std::string host = text.substr(0, colon);
    // The brackets belong to the URL notation, not to the address; effectivePublicUrl() puts them
    // back.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Stays -1 when stoi throws, on text that is no number or one too large for an int, so such
    // input ends in the same range error below.
    int port = -1;
    try {
        std::size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        // stoi stops at the first character that is not a digit. For "h:87x" it uses 2 of 3
        // characters, so the port is refused instead of being read as 87.
        if (used != text.size() - colon - 1)
            port = -1;
    } catch (const std::exception &) {
    }
    // Port 0 is valid and asks the system for a free port.
    if (port < 0 || port > 65535)
        bad("--listen has an invalid port in \"" + text + "\"");
    c.listenHost = host;
    c.listenPort = port;
}

// Copies one JSON member into target. An absent member leaves target alone, which is how defaults
// and values from an earlier file survive; a null counts as present and fails for the types used
// here.
template <class T>
void take(const json &object, const char *member, T &target)
{
    if (!object.contains(member))
        return;
    try {
        target = object.at(member).get<T>();
    } catch (const json::exception &) {
        // Names the member but not its value, which could be private, such as a database URI with
        // a password.
        bad(std::string("config member \"") + member + "\" has the wrong type");
    }
}

// Goes through a string, so an empty one counts as not given and keeps the earlier path, whereas
// take() on a string member would overwrite it with the empty text.
void takePath(const json &object, const char *member, std::filesystem::path &target)
{
    std::string text;
    take(object, member, text);
    if (!text.empty())
        target = text;
}

// Lays one config file over c, member by member. Members it does not know are ignored, and the
// port file and test clock can be set by flag only. Ranges are not checked here, since a flag may
// still replace a value; validate() sees the final result.
void applyFile(const std::filesystem::path &file, ServerConfig &c)
{
    std::ifstream in(file);
    if (!in)
        bad("cannot read the config file " + file.string());
    json j;
    try {
        j = json::parse(in);
    } catch (const json::exception &e) {
        bad("the config file " + file.string() + " is not valid JSON: " + e.what());
    }
    // contains() is false on anything but an object, so without this check a file holding an array
    // would be accepted and have no effect.
    if (!j.is_object())
        bad("the config file " + file.string() + " must hold a JSON object");

    takePath(j, "data", c.dataDir);
    // One member sets both host and port, so it needs splitListen(). The guard keeps an absent
    // member from reaching it as an empty string, which it would reject.
    if (j.contains("listen")) {
        std::string listen;
        take(j, "listen", listen);
        splitListen(listen, c);
    }
    take(j, "public_url", c.publicUrl);
    take(j, "database", c.databaseUrl);
    take(j, "database_pool_size", c.databasePoolSize);
    take(j, "threads", c.threads);
    take(j, "read_timeout_seconds", c.readTimeoutSeconds);
    take(j, "write_timeout_seconds", c.writeTimeoutSeconds);
    take(j, "keep_alive_timeout_seconds", c.keepAliveTimeoutSeconds);
    take(j, "keep_alive_max_count", c.keepAliveMaxCount);
    take(j, "max_json_body_bytes", c.maxJsonBodyBytes);
    take(j, "max_track_size_bytes", c.maxTrackSizeBytes);
    take(j, "latest_version", c.latestVersion);
    take(j, "trust_forwarded_for", c.trustForwardedFor);
    take(j, "access_log", c.accessLog);

    // A section may be partial: each member left out keeps its own default.
    if (j.contains("login")) {
        const json &l = j.at("login");
        if (!l.is_object())
            bad("config member \"login\" must be an object");
        take(l, "code_ttl_seconds", c.login.codeTtlSeconds);
        take(l, "max_code_attempts", c.login.maxCodeAttempts);
        take(l, "request_cooldown_seconds", c.login.requestCooldownSeconds);
        take(l, "requests_per_address_per_hour", c.login.requestsPerAddressPerHour);
        take(l, "requests_per_client_per_hour", c.login.requestsPerClientPerHour);
        take(l, "verifies_per_client_per_hour", c.login.verifiesPerClientPerHour);
        take(l, "access_token_ttl_seconds", c.login.accessTokenTtlSeconds);
        take(l, "refresh_token_ttl_seconds", c.login.refreshTokenTtlSeconds);
    }
    if (j.contains("quotas")) {
        const json &q = j.at("quotas");
        if (!q.is_object())
            bad("config member \"quotas\" must be an object");
        take(q, "daily_sync_requests", c.quotas.dailySyncRequests);
        take(q, "daily_upload_bytes", c.quotas.dailyUploadBytes);
        take(q, "daily_download_bytes", c.quotas.dailyDownloadBytes);
    }
    if (j.contains("smtp")) {
        const json &s = j.at("smtp");
        if (!s.is_object())
            bad("config member \"smtp\" must be an object");
        // The mere presence of the member is refused, even when it is empty, so that the file can
        // be shared or backed up without holding the password.
        if (s.contains("password"))
            bad("the SMTP password does not belong in the config file: use \"password_file\" or the "
                "environment variable named by \"password_env\"");
        take(s, "host", c.smtp.host);
        take(s, "port", c.smtp.port);
        take(s, "security", c.smtp.security);
        take(s, "user", c.smtp.user);
        take(s, "sender", c.smtp.sender);
        take(s, "ca_file", c.smtp.caFile);
        take(s, "password_file", c.smtp.passwordFile);
        take(s, "password_env", c.smtp.passwordEnv);
    }
    if (j.contains("s3")) {
        const json &s = j.at("s3");
        if (!s.is_object())
            bad("config member \"s3\" must be an object");
        // Same rule as for the SMTP password; either key alone is enough to refuse the file.
        if (s.contains("access_key_id") || s.contains("secret_access_key"))
            bad("S3 keys do not belong in the config file: use \"keys_file\" or the environment variables "
                "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY");
        take(s, "endpoint", c.s3.endpoint);
        take(s, "bucket", c.s3.bucket);
        take(s, "region", c.s3.region);
        take(s, "keys_file", c.s3.keysFile);
    }
}

// Compares the text without resolving names, so another spelling of the loopback address, such as
// "0:0:0:0:0:0:0:1", is not recognised.
bool isLoopbackHost(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Fills in the password from the file if one is named, otherwise from the environment variable. An
// unset variable is no error and leaves the password empty.
void resolveSmtpPassword(SmtpConfig &s)
{
    if (!s.enabled())
        return;
    if (!s.passwordFile.empty()) {
        std::ifstream in(s.passwordFile);
        if (!in)
            bad("cannot read the SMTP password file " + s.passwordFile);
        // Only the first line counts. getline drops the '\n', so the loop mainly removes the '\r'
        // of a file with Windows line ends; spaces are kept as part of the password.
        std::getline(in, s.password);
        while (!s.password.empty() && (s.password.back() == '\r' || s.password.back() == '\n'))
            s.password.pop_back();
    } else if (!s.passwordEnv.empty()) {
        if (const char *v = std::getenv(s.passwordEnv.c_str()))
            s.password = v;
    }
}

// Strips blanks at both ends and keeps inner ones: in "  a b " the first kept index is 2 and the
// last is 4, so 3 characters remain, "a b".
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to return early, because substr() throws when it starts at npos.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Bucket names as S3 allows them: 3 to 63 lower-case letters, digits, '.' and '-'.
bool isBucketName(const std::string &name)
{
    if (name.size() < 3 || name.size() > 63)
        return false;
    // Explicit ranges rather than isalnum(), whose answer depends on the locale.
    for (char ch : name) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-'))
            return false;
    }
    return true;
}

// Checks the S3 settings and normalises the endpoint. The endpoint alone switches S3 on.
void validateS3(S3Config &s)
{
    if (!s.enabled()) {
        // A bucket or keys file without an endpoint is an error; otherwise blobs would silently go
        // to the data folder. The region is not tested, as its default is never empty.
        if (!s.bucket.empty() || !s.keysFile.empty())
            bad("the S3 settings need --s3-endpoint URL");
        return;
    }
    while (!s.endpoint.empty() && s.endpoint.back() == '/')
        s.endpoint.pop_back();
    if (s.endpoint.rfind("http://", 0) != 0 && s.endpoint.rfind("https://", 0) != 0)
        bad("--s3-endpoint must start with http:// or https://");
    const auto authority = s.endpoint.substr(s.endpoint.find("//") + 2);
    if (authority.empty() || authority.front() == '/'
        || authority.substr(0, authority.find('/')).find('@') != std::string::npos
        || authority.find_first_of("?#") != std::string::npos)
        bad("--s3-endpoint must be scheme://host[:port][/path], without user information or query");
    if (!isBucketName(s.bucket))
        bad("--s3-bucket must name a bucket (3 to 63 lower-case letters, digits, '.' or '-')");
    if (s.region.empty() || s.region.find_first_of("/ \t") != std::string::npos)
        bad("--s3-region must be a region name such as us-east-1");
}

// Unlike a missing SMTP password, missing keys stop the start. A named keys file wins, and a fault
// in it throws rather than falling back to the environment.
void resolveS3Keys(S3Config &s)
{
    if (!s.enabled())
        return;
    if (!s.keysFile.empty()) {
        readS3KeysFile(s.keysFile, s);
        return;
    }
    const char *id = std::getenv("AWS_ACCESS_KEY_ID");
    const char *secret = std::getenv("AWS_SECRET_ACCESS_KEY");
    // A variable that is set but empty counts as missing, and both are required.
    if (!id || !*id || !secret || !*secret)
        bad("the S3 bucket needs keys: --s3-keys-file FILE or the environment variables AWS_ACCESS_KEY_ID and "
            "AWS_SECRET_ACCESS_KEY");
    s.accessKeyId = id;
    s.secretAccessKey = secret;
}

// Checks the merged settings and stops at the first problem. It takes c by non-const reference
// because URLs are trimmed on the way.
void validate(ServerConfig &c)
{
    validateS3(c.s3);
    if (c.dataDir.empty())
        bad("--data DIR is required");
    // 0 is allowed and means that effectiveThreads() picks the size.
    if (c.threads < 0 || c.threads > 4096)
        bad("threads must be between 0 and 4096");
    if (c.readTimeoutSeconds < 1 || c.writeTimeoutSeconds < 1 || c.keepAliveTimeoutSeconds < 1)
        bad("time-outs must be at least 1 second");
    if (c.maxJsonBodyBytes < 1024)
        bad("max_json_body_bytes must be at least 1024");
    if (c.maxTrackSizeBytes < 1)
        bad("max_track_size_bytes must be positive");
    // The cooldown alone may be 0; the others checked here must be at least 1.
    if (c.login.codeTtlSeconds < 1 || c.login.maxCodeAttempts < 1 || c.login.requestCooldownSeconds < 0
        || c.login.accessTokenTtlSeconds < 1 || c.login.refreshTokenTtlSeconds < 1)
        bad("login settings must be positive");
    if (c.quotas.dailySyncRequests < 1 || c.quotas.dailyUploadBytes < 1 || c.quotas.dailyDownloadBytes < 1)
        bad("quotas must be positive");
    // Without a host the remaining SMTP settings are unused and therefore not checked.
    if (c.smtp.enabled()) {
        if (c.smtp.security != "starttls" && c.smtp.security != "tls" && c.smtp.security != "none")
            bad("smtp.security must be \"starttls\", \"tls\" or \"none\"");
        // "none" sends mail, login codes included, without encryption, so it must not leave the
        // machine.
        if (c.smtp.security == "none" && !isLoopbackHost(c.smtp.host))
            bad("smtp.security \"none\" is only allowed for a relay on this machine (loopback); use "
                "\"starttls\" or \"tls\"");
        if (c.smtp.port < 1 || c.smtp.port > 65535)
            bad("smtp.port is out of range");
        // A line break or angle bracket would end the address early in a mail header.
        if (c.smtp.sender.empty() || c.smtp.sender.find_first_of("\r\n<>") != std::string::npos)
            bad("smtp.sender must be a plain e-mail address");
    }
    // Both spellings of the scheme are accepted. The message leaves out the given text, since the
    // URI may carry a password.
    if (!c.databaseUrl.empty() && c.databaseUrl.rfind("postgresql://", 0) != 0
        && c.databaseUrl.rfind("postgres://", 0) != 0)
        bad("--database must be a postgresql:// URI (leave it out for SQLite in the data folder)");
    if (c.databasePoolSize < 1 || c.databasePoolSize > 1000)
        bad("database_pool_size must be between 1 and 1000");
    // Empty is fine, as the address is then derived from the listen settings.
    if (!c.publicUrl.empty()) {
        while (!c.publicUrl.empty() && c.publicUrl.back() == '/')
            c.publicUrl.pop_back();
        if (c.publicUrl.rfind("http://", 0) != 0 && c.publicUrl.rfind("https://", 0) != 0)
            bad("--public-url must start with http:// or https://");
    }
}
} // namespace

// Returns the configured URL or builds one from host and port. When port 0 is configured, the
// built one is usable only after ServerApp::bind() has stored the real port.
std::string ServerConfig::effectivePublicUrl() const
{
    if (!publicUrl.empty())
        return publicUrl;
    // A wildcard address can be listened on but is no destination for clients, so loopback stands
    // in. That reaches this machine only; other machines need --public-url.
    std::string host = listenHost == "0.0.0.0" || listenHost == "::" ? "127.0.0.1" : listenHost;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(listenPort);
}

int ServerConfig::effectiveThreads() const
{
    if (threads > 0)
        return threads;
    // cpp-httplib serves each keep-alive connection on one pool thread for as long as it stays
    // open, so the pool is sized for connections, not for cores.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // 4 cores give max(128, 64) = 128 threads and 16 cores give 256. hardware_concurrency() may
    // report 0, which counts as one core.
    return std::max(128, cores * 16);
}

// Printed for --help and appended to the unknown-argument error. The defaults named here are typed
// by hand, so they must be changed along with ServerConfig and the flags below.
std::string serverUsage()
{
    return "usage: ondrel-server --data DIR [--listen HOST:PORT] [--public-url URL] [--config FILE]\n"
           "  --data DIR         data folder (database, blobs, keys, mailbox); created when missing\n"
           "  --listen HOST:PORT address to serve on (default 127.0.0.1:8787; port 0 picks a free one)\n"
           "  --public-url URL   address clients reach this service at (default http://HOST:PORT)\n"
           "  --config FILE      JSON config file (flags win over it)\n"
           "  --database URL     metadata in PostgreSQL (postgresql://USER@HOST:PORT/DB); default SQLite in DIR\n"
           "  --port-file FILE   write the bound port to FILE once listening\n"
           "  --latest-version V version announced to players\n"
           "  --s3-endpoint URL  blobs in an S3-compatible bucket (path-style), e.g. https://s3.example.org\n"
           "  --s3-bucket NAME   the bucket (created when missing)\n"
           "  --s3-region NAME   the bucket's region (default us-east-1)\n"
           "  --s3-keys-file F   S3 keys: lines \"access_key_id = ...\" and \"secret_access_key = ...\"\n"
           "                     (default: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY)\n"
           "  --access-log       log every request (method, path, status, time)\n"
           "  --test-clock FILE  tests only: read the current time (ms since the epoch) from FILE\n";
}

ServerConfig parseServerConfig(const std::vector<std::string> &args)
{
    ServerConfig c;
    c.latestVersion = ONDREL_VERSION;
    // The config file first, so flags win whatever their order.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Several files are applied in the order given, a later one over an earlier one.
        if (args[i] == "--config") {
            if (i + 1 >= args.size())
                bad("--config needs a value");
            applyFile(args[i + 1], c);
        }
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Moves i past the value, so the loop does not take it for a flag. The reference a was
        // bound before that, so the error still names the flag. For --config the value is only
        // skipped, as the first pass has used it.
        auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size())
                bad(a + " needs a value");
            return args[++i];
        };
        if (a == "--data")
            c.dataDir = value();
        else if (a == "--listen")
            splitListen(value(), c);
        else if (a == "--public-url")
            c.publicUrl = value();
        else if (a == "--database")
            c.databaseUrl = value();
        else if (a == "--config")
            value();
        else if (a == "--port-file")
            c.portFile = value();
        else if (a == "--latest-version")
            c.latestVersion = value();
        else if (a == "--s3-endpoint")
            c.s3.endpoint = value();
        else if (a == "--s3-bucket")
            c.s3.bucket = value();
        else if (a == "--s3-region")
            c.s3.region = value();
        else if (a == "--s3-keys-file")
            c.s3.keysFile = value();
        else if (a == "--access-log")
            c.accessLog = true;
        else if (a == "--test-clock")
            c.testClockFile = value();
        else
            bad("unknown argument \"" + a + "\"\n" + serverUsage());
    }
    // Must follow both passes, since a value from the file may have been replaced by a flag.
    validate(c);
    resolveSmtpPassword(c.smtp);
    resolveS3Keys(c.s3);
    return c;
}

// Collects both keys in locals and stores them at the end, so a failure leaves s3 untouched. If a
// name is repeated, the last line wins.
void readS3KeysFile(const std::filesystem::path &file, S3Config &s3)
{
    std::ifstream in(file);
    if (!in)
        bad("cannot read the S3 keys file " + file.string());
    std::string id;
    std::string secret;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // Splits at the first '=', so a secret that itself contains '=' stays whole. A line
        // without one gets an empty name and ends in the error below, which does not quote the
        // line because it may hold a key.
        const auto eq = line.find('=');
        const std::string name = eq == std::string::npos ? std::string() : trimmed(line.substr(0, eq));
        if (name == "access_key_id")
            id = trimmed(line.substr(eq + 1));
        else if (name == "secret_access_key")
            secret = trimmed(line.substr(eq + 1));
        else
            bad("the S3 keys file " + file.string()
                + " holds a line other than \"access_key_id = ...\" or \"secret_access_key = ...\"");
    }
    // A name with nothing after the '=' counts as missing too.
    if (id.empty() || secret.empty())
        bad("the S3 keys file " + file.string() + " needs both \"access_key_id\" and \"secret_access_key\"");
    s3.accessKeyId = id;
    s3.secretAccessKey = secret;
}

} // namespace ondrel::server
