#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ondrel::services {

// Where the sync service and its web site are: the build settings, unless the user's
// "service_settings.json" points the player at a self-hosted service.
struct ServiceAddress
{
    QUrl baseUrl; // request paths ("/v1/...") are appended to it
    QUrl webUrl;  // the web site ("/consent.html", updates, ...)

    bool operator==(const ServiceAddress &) const = default;

    // The build settings.
    static ServiceAddress builtIn();
};

// The rule for a sync service address: https:// for every host; plain http:// only for this
// computer (localhost, 127.0.0.0/8, ::1), so that a bearer token never crosses a network in
// the clear. None when `url` may be used; otherwise the message that says why not.
std::optional<QString> serviceUrlProblem(const QUrl &url);

// The rule for the web site's address, which is opened in the system's browser: an absolute
// http:// or https:// URL with a host. None when `url` may be used, else the message.
std::optional<QString> webUrlProblem(const QUrl &url);

// True for "localhost" (any case) and for loopback IP addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString &host);

} // namespace ondrel::services
