#include "sync_top_notice.h"

#include "components/engine_container.h"
#include "l10n/app_localizations.h"
#include "platform/clock.h"
#include "state/locale_controller.h"
#include "state/providers.h"
#include "state/sync/sync_state.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace ondrel::components {

const state::Provider<SyncTopNotice> syncTopNoticeProvider{
    "syncTopNoticeProvider", [](state::ProviderContainer &c) {
        return std::make_shared<SyncTopNotice>(c.read(state::clockProvider), c.read(state::localeControllerProvider));
    }};

SyncTopNotice::SyncTopNotice(platform::Clock &clock, state::LocaleController &locale, QObject *parent)
    : QObject(parent), m_locale(locale), m_hideTimer(clock.createTimer())
{
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer.get(), &platform::Timer::timeout, this, &SyncTopNotice::hideSyncQuotaNotice);
}

SyncTopNotice::~SyncTopNotice() = default;

SyncTopNotice *SyncTopNotice::create(QQmlEngine *engine, QJSEngine *)
{
    SyncTopNotice &notice = EngineContainer::of(engine).read(syncTopNoticeProvider);
    QQmlEngine::setObjectOwnership(&notice, QQmlEngine::CppOwnership);
    return &notice;
}

bool SyncTopNotice::hideTimerRunning() const { return m_hideTimer->isActive(); }

void SyncTopNotice::attachOverlay() { ++m_overlays; }

void SyncTopNotice::detachOverlay()
{
    m_overlays = std::max(0, m_overlays - 1);
    if (m_overlays == 0)
        hideSyncQuotaNotice();
}

void SyncTopNotice::showSyncTopNotice(Tone tone, const QString &text)
{
    if (m_overlays == 0)
        return;
    hideSyncQuotaNotice();
    m_shown = true;
    m_text = text;
    m_tone = tone;
    ++m_serial;
    m_hideTimer->start(kHideAfter);
    Q_EMIT changed();
}

void SyncTopNotice::hideSyncQuotaNotice()
{
    m_hideTimer->stop();
    if (!m_shown)
        return;
    m_shown = false;
    m_text.clear();
    Q_EMIT changed();
}

void SyncTopNotice::showTrackUnrecoverableSnackBar()
{
    showSyncTopNotice(Tone::Error, currentTable()->homeTrackUnrecoverableNotice());
}

void SyncTopNotice::showSyncQuotaBlockedSnackBar(const state::SyncState &sync)
{
    showSyncTopNotice(Tone::Accent, quotaBlockedText(*currentTable(), sync));
}

QString SyncTopNotice::quotaBlockedText(const l10n::AppLocalizations &table, const state::SyncState &sync)
{
    QStringList lines;
    const QString error = sync.errorMessage.value_or(QString()).trimmed();
    if (!error.isEmpty())
        lines.append(error);
    if (sync.nextRetryAt)
        lines.append(table.homeLimitsUpdatedAt(formatLocalMinute(*sync.nextRetryAt)));
    const QString text = lines.join(u'\n');
    return text.isEmpty() ? table.homeSyncLimitsExceeded() : text;
}

QString SyncTopNotice::formatLocalMinute(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    const auto two = [](int n) { return u"%1"_s.arg(n, 2, 10, QLatin1Char('0')); };
    return u"%1-%2-%3 %4:%5"_s.arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(two(day.month()), two(day.day()), two(time.hour()), two(time.minute()));
}

std::unique_ptr<l10n::AppLocalizations> SyncTopNotice::currentTable() const
{
    return l10n::lookupAppLocalizations(m_locale.locale());
}

} // namespace ondrel::components
