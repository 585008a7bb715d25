#pragma once

// Collects the lines of the sync engine's log ("ondrel.sync") while it lives, passing every
// message on to the handler that was installed before.
#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace ondrel::test {

class SyncLogCapture
{
public:
    SyncLogCapture()
    {
        clear();
        s_previous = qInstallMessageHandler(&SyncLogCapture::handle);
    }
    ~SyncLogCapture() { qInstallMessageHandler(s_previous); }
    SyncLogCapture(const SyncLogCapture &) = delete;
    SyncLogCapture &operator=(const SyncLogCapture &) = delete;

    static QStringList lines()
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    // The lines that contain `text`.
    static QStringList linesWith(const QString &text) { return lines().filter(text); }
    static void clear()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArray(context.category) == "ondrel.sync") {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace ondrel::test
