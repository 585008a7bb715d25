/*
 * Decides which addresses the application may talk to. Both checks return a message for the user
 * when an address is refused and nothing when it is accepted. The service check is the stricter
 * one and relies on isLoopbackHost() for its plain http exception, while the web site check
 * accepts http for any host.
 */
#include "service_address.h"

#include "config/build_config.h"

#include <QHostAddress>

namespace ondrel::services {

namespace {
// Messages quote the address, so a user name or password inside it is removed first.
QString shown(const QUrl &url) { return url.toDisplayString(QUrl::RemoveUserInfo); }
} // namespace

ServiceAddress ServiceAddress::builtIn()
{
    return {QUrl(QString::fromUtf8(config::kSyncBaseUrl)), QUrl(QString::fromUtf8(config::kWebsiteUrl))};
}

bool isLoopbackHost(const QString &host)
{
    QString h = host.toLower();
    // A fully qualified "localhost." counts as "localhost"; one final dot is dropped.
    if (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    if (h == QLatin1String("localhost"))
        return true;
    // An IPv6 host may come in brackets: "[::1]" becomes "::1", the form QHostAddress parses.
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    QHostAddress address;
    // Only literal addresses parse here; a host name is not looked up, so it is refused even if it
    // resolves to this computer.
    return address.setAddress(h) && address.isLoopback();
}

std::optional<QString> serviceUrlProblem(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QStringLiteral("The sync service address is not an absolute URL with a host: \"%1\".").arg(shown(url));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return std::nullopt;
    if (scheme == QLatin1String("http"))
        return QStringLiteral("The sync service address must use https:// (plain http:// is accepted only for "
                              "localhost, 127.0.0.1 and ::1): \"%1\".")
            .arg(shown(url));
    return QStringLiteral("The sync service address must use https://: \"%1\".").arg(shown(url));
}

std::optional<QString> webUrlProblem(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The web site address must be an http:// or https:// URL with a host: \"%1\".")
            .arg(shown(url));
    return std::nullopt;
}

} // namespace ondrel::services
