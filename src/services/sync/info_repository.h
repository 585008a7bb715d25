#pragma once

#include <QString>
#include <QCoroTask>

#include <optional>

namespace ondrel::services {

class SyncApiClient;

// The version endpoint: which version of the application the service calls current.
// UI thread only; the client outlives it.
class InfoRepository
{
public:
    explicit InfoRepository(SyncApiClient &client) : m_client(client) {}

    // GET "/v1/info" with "device_uid". The answer's "latest_version" when it is a string that
    // is not empty after trimming (trimmed); none otherwise. Request failures are the
    // client's SyncApiException.
    QCoro::Task<std::optional<QString>> getLatestVersion(QString deviceUid);

private:
    SyncApiClient &m_client;
};

} // namespace ondrel::services
