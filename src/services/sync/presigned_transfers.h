#pragma once

#include "services/sync/sync_wire.h"

#include <QString>

#include <QCoroTask>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace ondrel::platform {
class Clock;
}

namespace ondrel::services {

// The transport error of a pre-signed transfer: the response status when a response came,
// none for a connection failure or time-out.
class TransferError : public std::runtime_error
{
public:
    TransferError(const QString &message, std::optional<int> status);
    std::optional<int> status() const { return m_status; }

private:
    std::optional<int> m_status;
};

// Transfers of encrypted blobs through pre-signed URLs: no base URL, no authorisation header
// (the URL carries its own signature), bytes streamed in both directions (no whole file in
// memory). Time-outs from the injected clock: connect 15 s, send and receive 180 s without
// progress. UI thread; several transfers may run at once.
class PresignedTransfers
{
public:
    explicit PresignedTransfers(platform::Clock &clock);
    ~PresignedTransfers();

    // GET `url` into `filePath` (parent folders created). The file is created exclusively and
    // readable by the owner only; on a non-2xx status or a network failure it is removed and
    // TransferError is raised.
    QCoro::Task<> download(QString filePath, QString url);
    // PUT the file's bytes to intent.uploadUrl with exactly intent.headers plus
    // "Content-Length". TransferError on failure.
    QCoro::Task<> upload(QString filePath, UploadIntent intent);

private:
    platform::Clock &m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace ondrel::services
