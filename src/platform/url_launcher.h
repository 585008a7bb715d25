#pragma once

#include <QUrl>
#include <QCoroTask>

namespace ondrel::platform {

// Opens an address in the system's browser. UI thread only.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // True when the system accepted the address.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

class DesktopUrlLauncher final : public UrlLauncher
{
public:
    QCoro::Task<bool> open(QUrl url) override;
};

} // namespace ondrel::platform
