/*
 * Gives each encryption status its fixed lower-case text. The switch has no default, so a value
 * outside the enumerators falls through to a null string.
 */
#include "e2ee_state.h"

namespace ondrel::state {

QString e2eeStatusName(E2eeStatus status)
{
    switch (status) {
    case E2eeStatus::disabled:
        return QStringLiteral("disabled");
    case E2eeStatus::loadingContext:
        return QStringLiteral("loadingContext");
    case E2eeStatus::locked:
        return QStringLiteral("locked");
    case E2eeStatus::unlocked:
        return QStringLiteral("unlocked");
    case E2eeStatus::error:
        return QStringLiteral("error");
    }
    return QString();
}

} // namespace ondrel::state
