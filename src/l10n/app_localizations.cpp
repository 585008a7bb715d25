#include "app_localizations.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace ondrel::l10n {

namespace {

using Getter = QString (AppLocalizations::*)() const;

struct PlainEntry
{
    QString key;
    Getter getter;
};

const QList<PlainEntry> &plainEntries()
{
#define ONDREL_ENTRY(key) PlainEntry{QString::fromLatin1(#key), &AppLocalizations::key},
    static const QList<PlainEntry> entries{ONDREL_PLAIN_MESSAGES(ONDREL_ENTRY)};
#undef ONDREL_ENTRY
    return entries;
}

} // namespace

const QStringList &AppLocalizations::plainKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const PlainEntry &e : plainEntries())
            list << e.key;
        return list;
    }();
    return keys;
}

QVariantMap AppLocalizations::plainMessages() const
{
    QVariantMap map;
    for (const PlainEntry &e : plainEntries())
        map.insert(e.key, (this->*e.getter)());
    return map;
}

QString AppLocalizations::plainMessage(const QString &key) const
{
    for (const PlainEntry &e : plainEntries()) {
        if (e.key == key)
            return (this->*e.getter)();
    }
    return {};
}

const QStringList &supportedLanguageCodes()
{
    static const QStringList codes{u"en"_s, u"ru"_s, u"es"_s, u"zh"_s, u"hi"_s};
    return codes;
}

QString canonicalLanguageCode(const QString &code)
{
    // Deprecated ISO 639 language subtags and their current forms.
    static const QHash<QString, QString> deprecated{
        {u"iw"_s, u"he"_s}, {u"in"_s, u"id"_s},  {u"ji"_s, u"yi"_s}, {u"jw"_s, u"jv"_s},
        {u"mo"_s, u"ro"_s}, {u"tl"_s, u"fil"_s}, {u"sh"_s, u"sr"_s}, {u"no"_s, u"nb"_s},
    };
    const QString lower = code.toLower();
    return deprecated.value(lower, lower);
}

UnsupportedLocaleError::UnsupportedLocaleError(const QString &code)
    : std::runtime_error(("AppLocalizations.delegate failed to load unsupported locale \"" + code.toStdString()
                          + "\". This is likely an issue with the localizations generation tool."))
{}

bool AppLocalizationsDelegate::isSupported(const QString &languageCode)
{
    return supportedLanguageCodes().contains(canonicalLanguageCode(languageCode));
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &languageCode)
{
    const QString code = canonicalLanguageCode(languageCode);
    if (code == u"en")
        return makeAppLocalizationsEn();
    if (code == u"es")
        return makeAppLocalizationsEs();
    if (code == u"hi")
        return makeAppLocalizationsHi();
    if (code == u"ru")
        return makeAppLocalizationsRu();
    if (code == u"zh")
        return makeAppLocalizationsZh();
    throw UnsupportedLocaleError(languageCode);
}

} // namespace ondrel::l10n
