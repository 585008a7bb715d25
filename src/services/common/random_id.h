#pragma once

#include <QString>

namespace ondrel::services {

// A new random (version 4) UUID in lower-case hex with dashes and without braces, as records
// of the library and the registry carry them. From OpenSSL's generator (no system call per
// id, which matters when a scan adds tens of thousands of tracks). Any thread.
QString newUuid();

} // namespace ondrel::services
