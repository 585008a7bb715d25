#pragma once

#include <QLoggingCategory>

// One logging category per subsystem. Diagnostic lines go to Qt's logging only; never log
// a token, password, key or probe.
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // "ondrel.app"
Q_DECLARE_LOGGING_CATEGORY(lcStorage)  // "ondrel.storage"
Q_DECLARE_LOGGING_CATEGORY(lcL10n)     // "ondrel.l10n"
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)  // "ondrel.library"
Q_DECLARE_LOGGING_CATEGORY(lcPlayback) // "ondrel.playback"
Q_DECLARE_LOGGING_CATEGORY(lcSearch)   // "ondrel.search"
Q_DECLARE_LOGGING_CATEGORY(lcSync)     // "ondrel.sync"
Q_DECLARE_LOGGING_CATEGORY(lcAuth)     // "ondrel.auth"
