#include "log_categories.h"

Q_LOGGING_CATEGORY(lcApp, "ondrel.app")
Q_LOGGING_CATEGORY(lcStorage, "ondrel.storage")
Q_LOGGING_CATEGORY(lcL10n, "ondrel.l10n")
Q_LOGGING_CATEGORY(lcLibrary, "ondrel.library")
Q_LOGGING_CATEGORY(lcPlayback, "ondrel.playback")
Q_LOGGING_CATEGORY(lcSearch, "ondrel.search")
Q_LOGGING_CATEGORY(lcSync, "ondrel.sync")
Q_LOGGING_CATEGORY(lcAuth, "ondrel.auth")
