/*
 * Builds the service's parts in dependency order and runs the HTTP server on top of them. The
 * constructor opens the data folder, clock, store and mailer, then the domain services that hold
 * them, then the server and its routes. After that, bind() must come before serve(), which blocks
 * its caller until stop() is called from another thread. The bound port goes back into m_config,
 * where the public URL is worked out from it.
 */
#include "server_app.h"

#include "domain/account_service.h"
#include "domain/blob_transfers.h"
#include "domain/login_service.h"
#include "domain/sync_exchange.h"
#include "domain/token_service.h"
#include "domain/vault_service.h"
#include "http/account_routes.h"
#include "http/auth_routes.h"
#include "http/blob_routes.h"
#include "http/http_server.h"
#include "http/service_context.h"
#include "http/sync_routes.h"
#include "http/vault_routes.h"
#include "signing/blob_url_issuer.h"
#include "signing/url_signer.h"
#include "storage/blob_store.h"
#include "storage/mailbox_folder_mailer.h"
#include "storage/metadata_store.h"
#include "storage/smtp_mailer.h"
#include "storage/store_factory.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/secret_key_file.h"

#include <fstream>
#include <stdexcept>

namespace ondrel::server {

// Throws when a step fails; the members built so far are then released. The build order follows
// the member order in the header, so destruction runs backwards and m_http goes before the
// services its routes use.
ServerApp::ServerApp(ServerConfig config) : m_config(std::move(config))
{
    // canonical() throws on a path that does not exist, so the folder has to be ensured first.
    // Paths derived from it afterwards are absolute.
    ensurePrivateDirectory(m_config.dataDir);
    m_config.dataDir = std::filesystem::canonical(m_config.dataDir);

    if (!m_config.testClockFile.empty()) {
        logWarning(logcat::Main, "TEST CLOCK in use: the time is read from " + m_config.testClockFile.string()
                                     + " (never use --test-clock in production)");
        m_clock = std::make_unique<FileClock>(m_config.testClockFile);
        m_clock->nowMs(); // fail at start, not on the first request
    } else {
        m_clock = std::make_unique<SystemClock>();
    }

    m_store = openMetadataStore(m_config);

    if (m_config.smtp.enabled()) {
        m_mailer = std::make_unique<SmtpMailer>(m_config.smtp);
        logInfo(logcat::Mail, "login codes are sent through " + m_config.smtp.host + ":"
                                  + std::to_string(m_config.smtp.port) + " (" + m_config.smtp.security + ")");
    } else {
        auto folder = std::make_unique<MailboxFolderMailer>(m_config.dataDir / "mailbox");
        logInfo(logcat::Mail,
                "no SMTP server configured: login-code messages are written to " + folder->folder().string());
        // Moved last, because the log line above still needs the folder's path.
        m_mailer = std::move(folder);
    }

    const std::string codeKey = loadOrCreateSecretKey(m_config.dataDir / "keys" / "login_code.key");
    m_tokens = std::make_unique<TokenService>(*m_store, *m_clock, m_config.login);
    m_login = std::make_unique<LoginService>(*m_store, *m_clock, *m_mailer, *m_tokens, m_config.login, codeKey);
    m_accounts = std::make_unique<AccountService>(*m_store, *m_clock);
    m_vaults = std::make_unique<VaultService>(*m_store, *m_clock);

    // Sync exchange and blobs: objects in the configured blob store; URLs of the service's own
    // blob routes signed with DATA/keys/url_signing.key, or pre-signed URLs of the S3 bucket.
    m_blobs = openBlobStore(m_config);
    m_urlSigner = std::make_unique<UrlSigner>(loadOrCreateSecretKey(m_config.dataDir / "keys" / "url_signing.key"));
    // The address is passed as a callback because the real port is unknown here when port 0 is
    // configured; bind() fills it in later.
    m_blobUrls = openBlobUrls(
        m_config, *m_blobs, *m_urlSigner, [this] { return m_config.effectivePublicUrl(); }, 3600);
    SyncRequestLimits syncLimits;
    // parseServerConfig() rejects values below 1, so the cast cannot wrap a negative number.
    syncLimits.maxTrackBytes = static_cast<std::uint64_t>(m_config.maxTrackSizeBytes);
    m_sync = std::make_unique<SyncExchange>(*m_store, *m_clock, *m_blobs, *m_blobUrls, m_config.quotas, syncLimits);
    m_transfers = std::make_unique<BlobTransfers>(*m_store, *m_clock, *m_urlSigner, m_config.quotas);
    // The hook keeps a plain pointer into m_blobs, so vaults may be deleted only while that store
    // lives.
    m_vaults->addDeletionHook(
        {nullptr, [blobs = m_blobs.get()](const std::string &vaultId) { blobs->removeVault(vaultId); }});

    m_context = std::unique_ptr<ServiceContext>(new ServiceContext{m_config, m_config.dataDir, *m_store, *m_clock,
                                                                   *m_tokens, *m_login, *m_accounts, *m_vaults});
    m_http = std::make_unique<HttpServer>(m_config);
    registerRoutes();
}

// Defined here, where the member types are complete; the header only forward-declares them and
// unique_ptr needs the full type to delete.
ServerApp::~ServerApp() = default;

void ServerApp::registerRoutes()
{
    registerAuthRoutes(*m_http, *m_context);
    registerAccountRoutes(*m_http, *m_context);
    registerVaultRoutes(*m_http, *m_context);
    registerSyncRoutes(*m_http, *m_context, *m_sync);
    // With blobs in a bucket, players use its pre-signed URLs and these routes stay unregistered.
    if (blobsPassThroughService(m_config))
        registerBlobRoutes(*m_http, *m_blobs, *m_transfers);
}

int ServerApp::bind()
{
    const int port = m_http->bind();
    // With port 0 the system picks one, so effectivePublicUrl() is right only from here on.
    m_config.listenPort = port;
    if (!m_config.portFile.empty()) {
        // Written beside the target and renamed, so a process waiting for the port file never
        // reads a half-written one.
        const auto temp = m_config.portFile.string() + ".tmp";
        {
            // The inner scope closes the stream before the rename.
            std::ofstream out(temp, std::ios::trunc);
            out << port << "\n";
            if (!out)
                throw std::runtime_error("cannot write the port file " + m_config.portFile.string());
        }
        std::filesystem::rename(temp, m_config.portFile);
    }
    logInfo(logcat::Main, "listening on " + m_config.listenHost + ":" + std::to_string(port) + ", public URL "
                              + m_config.effectivePublicUrl() + ", data in " + m_config.dataDir.string());
    return port;
}

void ServerApp::serve() { m_http->serve(); }

void ServerApp::stop() { m_http->stop(); }

} // namespace ondrel::server
