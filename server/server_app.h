#pragma once

#include "server_config.h"

#include <memory>
#include <string>

namespace ondrel::server {

class AccountService;
class BlobStore;
class BlobTransfers;
class BlobUrlIssuer;
class SyncExchange;
class UrlSigner;
class Clock;
class HttpServer;
class LoginService;
class Mailer;
class MetadataStore;
class TokenService;
class VaultService;
struct ServiceContext;

// The composition root of the service: opens the data folder (DATA/keys/, DATA/mailbox/) and
// the configured metadata and blob stores (storage/store_factory.h), builds the clock, mailer,
// domain services and the HTTP server, and registers every route area. Adding an area: build
// its services in the constructor (after the store) and register its routes in registerRoutes().
class ServerApp
{
public:
    explicit ServerApp(ServerConfig config);
    ~ServerApp();

    // Binds the listening address; returns the port and writes it to the port file when set.
    int bind();
    // Serves until stop().
    void serve();
    // Thread-safe; from the signal thread.
    void stop();

    const ServerConfig &config() const { return m_config; }

private:
    void registerRoutes();

    ServerConfig m_config;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<MetadataStore> m_store;
    std::unique_ptr<Mailer> m_mailer;
    std::unique_ptr<TokenService> m_tokens;
    std::unique_ptr<LoginService> m_login;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<VaultService> m_vaults;
    std::unique_ptr<BlobStore> m_blobs;
    std::unique_ptr<UrlSigner> m_urlSigner;
    std::unique_ptr<BlobUrlIssuer> m_blobUrls;
    std::unique_ptr<SyncExchange> m_sync;
    std::unique_ptr<BlobTransfers> m_transfers;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<HttpServer> m_http;
};

} // namespace ondrel::server
