#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace ondrel::app {

// One player per settings folder: a player that starts while another runs on the same settings
// hands its arguments (the file or folder a file manager opens with it, or none) to the running
// one and ends; the running one raises its window and opens them. The endpoint is a local socket
// only its user can reach (in the per-user runtime folder; a named pipe on Windows).
//
// UI thread. forwardToRunning() blocks for at most its timeout: it runs before the event loop.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString endpoint = defaultEndpoint(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultEndpoint();

    // Hands `arguments` (relative paths in them are relative to `workingDirectory`) to the
    // player listening on the endpoint; false when none answers.
    bool forwardToRunning(const QStringList &arguments, const QString &workingDirectory, int timeoutMs = 2000) const;
    // Becomes the player that others hand their arguments to. An endpoint left behind by a
    // player that ended without closing it is taken over; a live one is not (false).
    bool listen();

Q_SIGNALS:
    // Another start of the player asked for these arguments.
    void argumentsReceived(const QStringList &arguments, const QString &workingDirectory);

private:
    void takeConnection();

    QString m_endpoint;
    QLocalServer *m_server = nullptr;
};

} // namespace ondrel::app
