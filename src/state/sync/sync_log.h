/*
 * Declares the sync logging category for sources that log to it.
 */
#pragma once

#include <QLoggingCategory>

namespace ondrel::state {
Q_DECLARE_LOGGING_CATEGORY(lcSync)
}
