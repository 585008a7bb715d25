/*
 * Asks for the latest version and treats an answer without a usable one as none, not as a failure.
 */
#include "info_repository.h"

#include "services/sync/sync_api_client.h"

namespace ondrel::services {

QCoro::Task<std::optional<QString>> InfoRepository::getLatestVersion(QString deviceUid)
{
    auto request = m_client.getJson(QStringLiteral("/v1/info"), {{QStringLiteral("device_uid"), deviceUid}});
    const Json answer = co_await std::move(request);
    // On an answer that is not an object, find gives end(), so that yields none too.
    const auto it = answer.find("latest_version");
    if (it == answer.end() || !it->is_string())
        co_return std::nullopt;
    const QString latest = QString::fromStdString(it->get<std::string>()).trimmed();
    co_return latest.isEmpty() ? std::nullopt : std::optional<QString>(latest);
}

} // namespace ondrel::services
