/*
 * Posts the first-open event and finishes when the request does, dropping the content of the
 * answer.
 */
#include "app_events_repository.h"

#include "services/sync/sync_api_client.h"

namespace ondrel::services {

QCoro::Task<> AppEventsRepository::sendFirstOpen()
{
    auto request = m_client.postJson(QStringLiteral("/v1/app/events"), Json{{"event", "first_open"}});
    co_await std::move(request);
}

} // namespace ondrel::services
