#pragma once

#include <QCoroTask>

namespace ondrel::services {

class SyncApiClient;

// The events endpoint: reports of the application's lifecycle to the service.
// UI thread only; the client outlives it.
class AppEventsRepository
{
public:
    explicit AppEventsRepository(SyncApiClient &client) : m_client(client) {}

    // POST "/v1/app/events" with {"event": "first_open"}; the answer is not used. Request
    // failures are the client's SyncApiException.
    QCoro::Task<> sendFirstOpen();

private:
    SyncApiClient &m_client;
};

} // namespace ondrel::services
