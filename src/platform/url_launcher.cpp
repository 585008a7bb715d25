/*
 * Hands addresses to QDesktopServices and shows files in a file manager. On Linux a D-Bus call
 * goes first; without a session bus, or when the call fails, the base class version opens the
 * parent folder through the virtual open().
 */
#include "url_launcher.h"

#include "config/log_categories.h"

#include <QDesktopServices>
#include <QFileInfo>

#if defined(Q_OS_LINUX)
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <chrono>
#endif

namespace ondrel::platform {

QCoro::Task<bool> UrlLauncher::showInFolder(QString filePath)
{
    QCoro::Task<bool> opening = open(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    co_return co_await std::move(opening);
}

QCoro::Task<bool> DesktopUrlLauncher::open(QUrl url) { co_return QDesktopServices::openUrl(url); }

QCoro::Task<bool> DesktopUrlLauncher::showInFolder(QString filePath)
{
#if defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
        // The 5000 ms limit turns a silent file manager into an error, so the fallback still gets
        // its turn.
        QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
        if (!watcher.isFinished()) {
            auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
            co_await std::move(finished);
        }
        if (!watcher.isError())
            co_return true;
        qCInfo(lcApp).noquote() << "No file manager to show the file in; opening its folder:"
                                << watcher.error().message();
    }
#endif
    // The qualified name selects the base version; an unqualified call would recurse into this
    // method.
    QCoro::Task<bool> opening = UrlLauncher::showInFolder(filePath);
    co_return co_await std::move(opening);
}

} // namespace ondrel::platform
