#include "single_instance.h"

#include "config/app_id.h"
#include "config/log_categories.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace ondrel::app {

namespace {

// The most one start hands over: a file manager opening a few thousand files at once stays far
// below it.
constexpr qint64 kMaxMessageBytes = 1 << 20;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

} // namespace

SingleInstance::SingleInstance(QString endpoint, QObject *parent) : QObject(parent), m_endpoint(std::move(endpoint)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultEndpoint()
{
    // One player per settings folder (the one owner of the registry and the libraries): players
    // given other per-user folders (XDG_DATA_HOME) run side by side.
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString name =
        QString::fromLatin1(config::kAppId) + u'-'
        + QString::fromLatin1(QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
#ifdef Q_OS_WIN
    return name; // a named pipe
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = settings;
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + u".socket"_s);
#endif
}

bool SingleInstance::forwardToRunning(const QStringList &arguments, const QString &workingDirectory,
                                      int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_endpoint);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << workingDirectory << arguments;
    if (message.size() > kMaxMessageBytes)
        return false;
    socket.write(message);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(timeoutMs))
        return false;
    return true;
}

bool SingleInstance::listen()
{
    // A live player keeps its endpoint (listening would replace its socket file); an endpoint
    // that nobody answers on was left by a player that crashed, and is taken over.
    QLocalSocket probe;
    probe.connectToServer(m_endpoint);
    if (probe.waitForConnected(500)) {
        qCWarning(lcApp) << "Another player answers on the endpoint";
        return false;
    }
    QLocalServer::removeServer(m_endpoint);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
    if (m_server->listen(m_endpoint))
        return true;
    qCWarning(lcApp) << "Other starts of the player cannot reach this one:" << m_server->errorString();
    delete m_server;
    m_server = nullptr;
    return false;
}

void SingleInstance::takeConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The whole message arrives before the other start disconnects.
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] {
            const QByteArray message = socket->readAll();
            if (message.size() > kMaxMessageBytes)
                return;
            QDataStream stream(message);
            stream.setVersion(kStreamVersion);
            QString workingDirectory;
            QStringList arguments;
            stream >> workingDirectory >> arguments;
            if (stream.status() == QDataStream::Ok)
                Q_EMIT argumentsReceived(arguments, workingDirectory);
        });
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            if (socket->bytesAvailable() > kMaxMessageBytes)
                socket->abort();
        });
    }
}

} // namespace ondrel::app
