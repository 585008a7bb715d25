#pragma once

#include "services/sync/reply_timeouts.h"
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
//
// Local file failures (the download's file exists already or cannot be created or written,
// the upload's file cannot be opened) raise FileError (services/settings/json_file.h) with the
// system's message; a download never touches a file it did not create. Messages never carry
// the URL's query (its signature). An address that is not http(s) with a host (a local file,
// for instance) is refused with TransferError before anything is opened or sent.
class PresignedTransfers
{
public:
    using Limits = ReplyTimeouts::Limits;
    static constexpr Limits kDefaultLimits{std::chrono::seconds(15), std::chrono::seconds(180),
                                           std::chrono::seconds(180)};

    explicit PresignedTransfers(platform::Clock &clock);
    PresignedTransfers(platform::Clock &clock, Limits limits);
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
    Limits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace ondrel::services
