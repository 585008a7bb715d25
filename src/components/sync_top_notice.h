#pragma once

#include "state/provider_container.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace ondrel::l10n {
class AppLocalizations;
}
namespace ondrel::platform {
class Clock;
class Timer;
} // namespace ondrel::platform
namespace ondrel::state {
class LocaleController;
struct SyncState;
} // namespace ondrel::state

namespace ondrel::components {

// The one transient notice of the whole window, shown at its top when the user taps a track
// row's quota or unrecoverable mark. There is one per application (the container's entry, the
// QML singleton `SyncTopNotice`), not one per screen: a new notice replaces the shown one and
// restarts its 4 s hide timer (a timer of the injected clock); a tap on it or the timer hides
// it. Nothing is shown while no window layer has declared itself able to draw it
// (attachOverlay). The texts are taken from the current language when the notice is shown.
// UI thread only.
class SyncTopNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(Tone tone READ tone NOTIFY changed)
    // Grows with every notice shown, so that a replacing notice slides in again.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
public:
    // The accent of the notice's icon and border: red (the error colour) or the theme's green.
    enum class Tone { Error, Accent };
    Q_ENUM(Tone)

    static constexpr std::chrono::milliseconds kHideAfter{4000};

    SyncTopNotice(platform::Clock &clock, state::LocaleController &locale, QObject *parent = nullptr);
    ~SyncTopNotice() override;
    // For QML: the instance of the engine's container (C++ ownership).
    static SyncTopNotice *create(QQmlEngine *engine, QJSEngine *);

    bool shown() const { return m_shown; }
    QString text() const { return m_text; }
    Tone tone() const { return m_tone; }
    int serial() const { return m_serial; }
    bool hideTimerRunning() const;

    // A window layer that can draw the notice came and went.
    Q_INVOKABLE void attachOverlay();
    Q_INVOKABLE void detachOverlay();

    // Hides any shown notice, then shows this one for 4 s (nothing without an overlay).
    void showSyncTopNotice(Tone tone, const QString &text);
    // Cancels the hide timer and removes the notice. A tap on the notice calls it.
    Q_INVOKABLE void hideSyncQuotaNotice();
    // Red, "no device holds this track's file".
    void showTrackUnrecoverableSnackBar();
    // Green, the quota text of `sync` (quotaBlockedText).
    void showSyncQuotaBlockedSnackBar(const state::SyncState &sync);

    // The state's error message trimmed (when not empty), then the moment the limits reset
    // (when known), one per line; the "limits exceeded" message when both are missing.
    static QString quotaBlockedText(const l10n::AppLocalizations &table, const state::SyncState &sync);
    // `moment` in local time as "yyyy-MM-dd HH:mm".
    static QString formatLocalMinute(const QDateTime &moment);

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<l10n::AppLocalizations> currentTable() const;

    state::LocaleController &m_locale;
    std::unique_ptr<platform::Timer> m_hideTimer;
    int m_overlays = 0;
    bool m_shown = false;
    QString m_text;
    Tone m_tone = Tone::Error;
    int m_serial = 0;
};

// The application's one notice.
extern const state::Provider<SyncTopNotice> syncTopNoticeProvider;

} // namespace ondrel::components
