#pragma once

#include <QString>
#include <QUrl>
#include <QCoroTask>

namespace ondrel::platform {

// Opens an address in the system's browser, or a file's folder in its file manager. UI
// thread only.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // True when the system accepted the address.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
    // Shows the file in the system's file manager, selected where the platform can do that,
    // else opens the folder that holds it. True when the system accepted the request.
    virtual QCoro::Task<bool> showInFolder(QString filePath);
};

// QDesktopServices; on Linux a file is shown through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems) when a file manager provides it.
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    QCoro::Task<bool> open(QUrl url) override;
    QCoro::Task<bool> showInFolder(QString filePath) override;
};

} // namespace ondrel::platform
