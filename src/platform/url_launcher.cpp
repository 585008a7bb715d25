#include "url_launcher.h"

#include <QDesktopServices>

namespace ondrel::platform {

QCoro::Task<bool> DesktopUrlLauncher::open(QUrl url) { co_return QDesktopServices::openUrl(url); }

} // namespace ondrel::platform
