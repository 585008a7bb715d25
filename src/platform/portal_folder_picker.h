#pragma once

#include "platform/folder_picker.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

namespace ondrel::platform {

// The desktop's own folder dialog through the XDG desktop portal (org.freedesktop.portal.
// FileChooser over the session bus), where a portal runs; else `fallback` (the application's
// own dialog). Whether a portal serves is found out at each request: no portal on the bus,
// a portal older than version 3 (no folder choice) or a failed call all go to `fallback`.
// UI thread only; `fallback` must outlive this object.
class PortalFolderPicker final : public FolderPicker
{
public:
    PortalFolderPicker(FolderPicker &fallback, std::function<QString()> title,
                       QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<std::optional<QString>> pickDirectory(const QStringList &startCandidates) override;

    // Whether a portal with a folder choice answers on `bus` (asks the bus; may start the
    // portal by activation).
    static QCoro::Task<bool> portalServes(QDBusConnection bus);

    // The local path of the first "file://" URI of a portal answer; nullopt for none.
    static std::optional<QString> pathFromUris(const QStringList &uris);

private:
    // Nullopt when the portal could not be asked (the caller then falls back); an inner
    // nullopt when the user cancelled.
    QCoro::Task<std::optional<std::optional<QString>>> askPortal(QString startFolder);

    FolderPicker &m_fallback;
    std::function<QString()> m_title;
    QDBusConnection m_bus;
};

} // namespace ondrel::platform
