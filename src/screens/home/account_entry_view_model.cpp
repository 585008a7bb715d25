/*
 * Builds the texts of an account entry from login, sync status, sync progress and language. An
 * object made by QML gets its controllers in classBegin(), one built in C++ gets them in its
 * constructor; both go through bind(), which joins the sources' signals into the single changed().
 * Nothing is cached: a property read asks the controllers for their present state and passes it to
 * static helpers, which need no bound object.
 */
#include "account_entry_view_model.h"

#include "components/engine_container.h"
#include "l10n/app_localizations.h"
#include "screens/sync/sync_settings_view_model.h"
#include "state/auth_controller.h"
#include "state/locale_controller.h"
#include "state/providers.h"
#include "state/sync/sync_controller.h"

namespace ondrel::screens {

namespace {
// A byte count that a wrapped line never splits from its unit.
QString unbrokenBytes(qint64 bytes) { return SyncSettingsViewModel::formatBytes(bytes).replace(u' ', QChar::Nbsp); }
} // namespace

AccountEntryViewModel::AccountEntryViewModel(QObject *parent) : QObject(parent) {}

AccountEntryViewModel::AccountEntryViewModel(const Dependencies &deps, QObject *parent) : AccountEntryViewModel(parent)
{
    bind(deps);
}

AccountEntryViewModel::~AccountEntryViewModel() = default;

void AccountEntryViewModel::classBegin()
{
    // Dependencies given to the constructor stay; a second bind() would also connect the signals
    // twice.
    if (m_deps)
        return;
    state::ProviderContainer &c = components::EngineContainer::of(this);
    bind({c.read(state::authControllerProvider), c.read(state::syncControllerProvider),
          c.read(state::localeControllerProvider)});
}

void AccountEntryViewModel::bind(const Dependencies &deps)
{
    // The struct holds references and so cannot be assigned, which is why emplace() is used. The
    // controllers must outlive this object's reads.
    m_deps.emplace(deps);
    connect(&deps.auth, &state::AuthController::stateChanged, this, &AccountEntryViewModel::changed);
    connect(&deps.sync, &state::SyncController::stateChanged, this, &AccountEntryViewModel::changed);
    connect(&deps.sync, &state::SyncController::progressChanged, this, &AccountEntryViewModel::changed);
    connect(&deps.locale, &state::LocaleController::localeChanged, this, &AccountEntryViewModel::changed);
}

QString AccountEntryViewModel::subtitleText(const l10n::AppLocalizations &table, const state::AuthState &auth,
                                            state::SyncStatus status)
{
    const QString label = table.plainMessage(SyncSettingsViewModel::syncStatusMessageKey(status));
    if (!auth.isLoggedIn())
        return table.homeLoginWithStatus(label);
    // A missing e-mail and an empty one both end up as the general "logged in" text.
    const QString email = auth.email.value_or(QString());
    return table.homeLoggedInWithStatus(email.isEmpty() ? table.homeLoggedIn() : email, label);
}

QString AccountEntryViewModel::progressLine(const l10n::AppLocalizations &table, const state::SyncProgress &p)
{
    if (!SyncSettingsViewModel::isProgressShown(p))
        return {};
    return table.syncProgress(p.filesUp, p.filesUpTotal, unbrokenBytes(p.bytesUp), p.filesDown, p.filesDownTotal,
                              unbrokenBytes(p.bytesDown));
}

QString AccountEntryViewModel::subtitle() const
{
    // QML creates the object before classBegin() binds it; a read in that gap gives an empty text
    // instead of using an empty optional.
    if (!m_deps)
        return {};
    return subtitleText(*l10n::lookupAppLocalizations(m_deps->locale.locale()), m_deps->auth.state(),
                        m_deps->sync.state().status);
}

bool AccountEntryViewModel::progressShown() const
{
    // The same test as in progressLine(), so the text is empty whenever this is false.
    return m_deps && SyncSettingsViewModel::isProgressShown(m_deps->sync.progress());
}

QString AccountEntryViewModel::progressText() const
{
    if (!m_deps)
        return {};
    return progressLine(*l10n::lookupAppLocalizations(m_deps->locale.locale()), m_deps->sync.progress());
}

} // namespace ondrel::screens
