/*
 * Holds the interface language in memory and mirrors it to the settings store. Construction starts
 * a background read, whose result is applied only if no switch happened meanwhile. Switches by
 * code or by locale name meet in setLocale(), which changes the value, notifies listeners and then
 * saves.
 */
#include "locale_controller.h"

#include "config/log_categories.h"
#include "l10n/app_localizations.h"
#include "services/settings/locale_settings_store.h"

#include <QPointer>
#include <QtConcurrent>
#include <QCoroFuture>

namespace ondrel::state {

LocaleController::LocaleController(std::unique_ptr<services::LocaleSettingsStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
    load();
}

// Defined here because unique_ptr needs the store's complete type to delete it, and the header
// only forward-declares that type.
LocaleController::~LocaleController() = default;

std::optional<QString> LocaleController::localeByCode(const QString &code)
{
    const QString wanted = l10n::canonicalLanguageCode(code.trimmed().toLower());
    for (const QString &supported : l10n::supportedLanguageCodes()) {
        if (supported == wanted)
            return supported;
    }
    return std::nullopt;
}

QCoro::Task<> LocaleController::load()
{
    QPointer<LocaleController> self(this);
    // The store is shared with the worker through a raw pointer: the controller lives until
    // the application exits, and the read takes microseconds.
    const services::LocaleSettingsStore *store = m_store.get();
    const std::optional<QString> saved = co_await QtConcurrent::run([store]() -> std::optional<QString> {
        try {
            return store->loadLocaleCode();
        } catch (const std::exception &e) {
            qCDebug(lcL10n).noquote() << "Language settings could not be read:" << e.what();
            return std::nullopt;
        }
    });
    // The controller may be gone by the time the read ends, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // Set before either signal, so a slot that asks isLoaded() already gets true.
    m_loaded = true;
    // A language the user picked while the file was being read wins over the saved one.
    if (saved && !m_changedByUser) {
        if (const auto locale = localeByCode(*saved); locale && *locale != m_locale) {
            const QString previous = std::exchange(m_locale, *locale);
            Q_EMIT localeChanged(m_locale, previous);
        }
    }
    Q_EMIT loaded();
}

QCoro::Task<> LocaleController::setLocaleCode(QString code)
{
    const auto locale = localeByCode(code);
    if (!locale)
        co_return;
    co_await setLocale(*locale);
}

QCoro::Task<> LocaleController::setLocale(QString locale)
{
    // Cuts at the first underscore, then at the first hyphen: "ru_RU" and "ru-RU" both give "ru".
    const QString language = locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    const auto supported = localeByCode(language);
    if (!supported || *supported == m_locale)
        co_return;
    m_changedByUser = true;
    const QString previous = std::exchange(m_locale, *supported);
    Q_EMIT localeChanged(m_locale, previous);
    // A failed save is only logged; the new language stays in force for this run.
    try {
        m_store->saveLocaleCode(m_locale);
    } catch (const std::exception &e) {
        qCWarning(lcL10n).noquote() << "Language settings could not be saved:" << e.what();
    }
}

} // namespace ondrel::state
