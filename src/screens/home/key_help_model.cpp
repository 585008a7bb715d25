/*
 * Fills the QML list of shortcuts from keyHelpRows, rebuilding every row when the language code
 * changes to another supported one.
 */
#include "key_help_model.h"

#include "l10n/app_localizations.h"
#include "screens/home/key_help.h"

using namespace Qt::StringLiterals;

namespace ondrel::screens {

KeyHelpModel::KeyHelpModel(QObject *parent) : QObject(parent) { setLocaleCode(u"en"_s); }

void KeyHelpModel::setLocaleCode(const QString &code)
{
    // An unsupported code keeps the current language and its rows, and no signal is sent.
    if (code == m_localeCode || !l10n::AppLocalizationsDelegate::isSupported(code))
        return;
    m_localeCode = code;
    const auto texts = l10n::AppLocalizationsDelegate::load(code);
    m_rows.clear();
    for (const KeyHelpRow &row : keyHelpRows(*texts))
        m_rows.append(QVariantMap{{u"keys"_s, row.keys}, {u"action"_s, row.action}});
    Q_EMIT rowsChanged();
}

} // namespace ondrel::screens
