/*
 * Defines the logging category that the sync code writes to.
 */
#include "state/sync/sync_log.h"

namespace ondrel::state {
Q_LOGGING_CATEGORY(lcSync, "ondrel.sync")
}
