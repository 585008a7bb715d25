#include "presigned_transfers.h"

#include "platform/clock.h"
#include "services/settings/json_file.h"
#include "services/sync/reply_timeouts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ondrel::services {

namespace {

const QString kPeer = QStringLiteral("the file storage");
// The most of an answer held in memory before the connection waits for it to be written.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A pre-signed URL carries its signature in the query: messages name the URL without it.
QString withoutSignature(QString message, const QUrl &url)
{
    for (const QString &form : {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded())}) {
        if (!form.isEmpty())
            message.replace(form, url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    }
    return message;
}

// A pre-signed URL is a web address (http or https with a host). Any other kind (a local
// file, a resource) would make a transfer read or write something on this computer.
void requireWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    const bool web =
        scheme.compare(u"https", Qt::CaseInsensitive) == 0 || scheme.compare(u"http", Qt::CaseInsensitive) == 0;
    if (!url.isValid() || !web || url.host().isEmpty())
        throw TransferError(QStringLiteral("The transfer address is not a web address."), std::nullopt);
}

QNetworkRequest transferRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // The phase timers bound the transfer; Qt's overall time-out stays off.
    request.setTransferTimeout(0);
    return request;
}

std::optional<int> statusOf(const QNetworkReply &reply)
{
    const QVariant attribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!attribute.isValid() || attribute.toInt() <= 0)
        return std::nullopt;
    return attribute.toInt();
}

bool isSuccess(std::optional<int> status) { return status && *status >= 200 && *status < 300; }

// The error of a finished reply that did not succeed; none when it did.
std::optional<TransferError> failureOf(const QNetworkReply &reply, const ReplyTimeouts &timeouts, const QUrl &url)
{
    if (const auto expired = timeouts.expired())
        return TransferError(*expired, std::nullopt);
    const std::optional<int> status = statusOf(reply);
    if (status && !isSuccess(status))
        return TransferError(QStringLiteral("The file transfer failed with HTTP status %1.").arg(*status), status);
    if (reply.error() != QNetworkReply::NoError || !status) {
        const QString transport = withoutSignature(reply.errorString(), url);
        return TransferError(transport.isEmpty() ? QStringLiteral("Network request failed") : transport, status);
    }
    return std::nullopt;
}

// Creates the file for a download: it must not exist yet (nothing that is there is
// overwritten or followed), and only its owner may read it.
int createExclusively(const QString &filePath)
{
    const QString parent = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileError(parent, QStringLiteral("The folder could not be created."));
    const QByteArray native = QFile::encodeName(filePath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileError(filePath, systemMessage(errno));
    return fd;
}

} // namespace

TransferError::TransferError(const QString &message, std::optional<int> status)
    : std::runtime_error(message.toStdString()), m_status(status)
{}

PresignedTransfers::PresignedTransfers(platform::Clock &clock) : PresignedTransfers(clock, kDefaultLimits) {}

PresignedTransfers::PresignedTransfers(platform::Clock &clock, Limits limits)
    : m_clock(clock), m_limits(limits), m_network(std::make_unique<QNetworkAccessManager>())
{}

PresignedTransfers::~PresignedTransfers() = default;

QCoro::Task<> PresignedTransfers::download(QString filePath, QString url)
{
    const QUrl target(url);
    requireWebAddress(target);
    QFile file;
    const int fd = createExclusively(filePath);
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const QString message = file.errorString();
        ::close(fd);
        QFile::remove(filePath);
        throw FileError(filePath, message);
    }

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->get(transferRequest(target)));
    reply->setReadBufferSize(kReadBufferBytes);
    const ReplyTimeouts timeouts(*reply, 0, m_clock, m_limits, kPeer);
    std::optional<QString> writeFailure;
    // Every piece goes to the file as it arrives; the body of a failed answer is dropped.
    const auto drain = [&] {
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(kReadBufferBytes);
            if (writeFailure || !isSuccess(statusOf(*reply)))
                continue;
            if (file.write(piece) != piece.size()) {
                writeFailure = file.errorString();
                reply->abort();
            }
        }
    };
    QObject context;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, drain);
    if (!reply->isFinished())
        co_await reply.get();
    drain();

    std::optional<TransferError> failure = failureOf(*reply, timeouts, target);
    if (!writeFailure && !failure && !file.flush())
        writeFailure = file.errorString();
    file.close();
    if (writeFailure || failure) {
        QFile::remove(filePath);
        if (writeFailure)
            throw FileError(filePath, *writeFailure);
        throw *failure;
    }
}

QCoro::Task<> PresignedTransfers::upload(QString filePath, UploadIntent intent)
{
    const QUrl target(intent.uploadUrl);
    requireWebAddress(target);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(filePath, file.errorString());
    const qint64 size = file.size();

    QNetworkRequest request = transferRequest(target);
    for (const auto &[name, value] : intent.headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    request.setRawHeader("Content-Length", QByteArray::number(size));

    // The file is the body: Qt reads it piece by piece as the connection takes it.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->put(request, &file));
    const ReplyTimeouts timeouts(*reply, size, m_clock, m_limits, kPeer);
    if (!reply->isFinished())
        co_await reply.get();
    reply->readAll();
    if (std::optional<TransferError> failure = failureOf(*reply, timeouts, target))
        throw *failure;
}

} // namespace ondrel::services
