#include "qml_l10n.h"

#include "components/engine_container.h"
#include "l10n/app_localizations.h"
#include "state/locale_controller.h"
#include "state/providers.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace ondrel::app {

MessageFormatter::MessageFormatter(std::shared_ptr<const l10n::AppLocalizations> table, QObject *parent)
    : QObject(parent), m_table(std::move(table))
{}

QString MessageFormatter::syncStatusLabel(const QString &s) const { return m_table->syncStatusLabel(s); }
QString MessageFormatter::syncEncryptionLabel(const QString &s) const { return m_table->syncEncryptionLabel(s); }
QString MessageFormatter::homeLoginWithStatus(const QString &s) const { return m_table->homeLoginWithStatus(s); }
QString MessageFormatter::homeLoggedInWithStatus(const QString &a, const QString &s) const
{
    return m_table->homeLoggedInWithStatus(a, s);
}
QString MessageFormatter::homeSelectedCount(int n) const { return m_table->homeSelectedCount(n); }
QString MessageFormatter::playlistTracksCount(int n) const { return m_table->playlistTracksCount(n); }
QString MessageFormatter::syncResendIn(const QString &t) const { return m_table->syncResendIn(t); }
QString MessageFormatter::homeLimitsUpdatedAt(const QString &t) const { return m_table->homeLimitsUpdatedAt(t); }
QString MessageFormatter::playerCannotPlay(const QString &title) const { return m_table->playerCannotPlay(title); }
// Library that cannot be opened (ui-resume)
QString MessageFormatter::homeLibraryOpenFailed(const QString &name) const
{
    return m_table->homeLibraryOpenFailed(name);
}
// Playing-track marks, volume and tooltips:
QString MessageFormatter::playerVolumeLevel(int percent) const { return m_table->playerVolumeLevel(percent); }
QString MessageFormatter::syncProgress(int filesUp, int filesUpTotal, const QString &bytesUp, int filesDown,
                                       int filesDownTotal, const QString &bytesDown) const
{
    return m_table->syncProgress(filesUp, filesUpTotal, bytesUp, filesDown, filesDownTotal, bytesDown);
}
// Album, track number and sorting of the track list.
QString MessageFormatter::homeTrackNumber(int number) const { return m_table->homeTrackNumber(number); }

QmlL10n::QmlL10n(state::LocaleController &controller, QObject *parent) : QObject(parent), m_controller(controller)
{
    rebuild();
    connect(&m_controller, &state::LocaleController::localeChanged, this, &QmlL10n::rebuild);
}

QmlL10n *QmlL10n::create(QQmlEngine *engine, QJSEngine *)
{
    auto *instance = new QmlL10n(components::EngineContainer::of(engine).read(state::localeControllerProvider));
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::JavaScriptOwnership);
    return instance;
}

QString QmlL10n::localeCode() const { return m_controller.locale(); }

void QmlL10n::rebuild()
{
    std::shared_ptr<const l10n::AppLocalizations> table = l10n::AppLocalizationsDelegate::load(m_controller.locale());
    m_texts = table->plainMessages();
    MessageFormatter *old = std::exchange(m_formatter, new MessageFormatter(table, this));
    Q_EMIT changed();
    if (old)
        old->deleteLater();
}

QVariantList QmlL10n::languages()
{
    static const QVariantList list{
        QVariantMap{{u"code"_s, u"en"_s}, {u"name"_s, u"English"_s}},
        QVariantMap{{u"code"_s, u"ru"_s}, {u"name"_s, u"Русский"_s}},
        QVariantMap{{u"code"_s, u"es"_s}, {u"name"_s, u"Español"_s}},
        QVariantMap{{u"code"_s, u"zh"_s}, {u"name"_s, u"中文"_s}},
        QVariantMap{{u"code"_s, u"hi"_s}, {u"name"_s, u"\u0939\u093F\u0928\u094D\u0926\u0940"_s}},
    };
    return list;
}

QString QmlL10n::pickerCode(const QString &code)
{
    return l10n::supportedLanguageCodes().contains(code) ? code : u"en"_s;
}

int QmlL10n::pickerIndex(const QString &code) { return int(l10n::supportedLanguageCodes().indexOf(pickerCode(code))); }

void QmlL10n::chooseLanguage(const QString &code)
{
    if (code != m_controller.locale())
        m_controller.setLocaleCode(code);
}

} // namespace ondrel::app
