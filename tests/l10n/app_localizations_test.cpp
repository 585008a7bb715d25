/*
 * Checks the translation tables of five languages: that their texts are present, that they are
 * really translated, and that arguments land in the right place. The first two tests are
 * parameterised: the fixture looks up a table by the parameter's code, and both run once for each
 * Language in the list. The last two are plain tests, one trying accepted and refused codes, the
 * other running message lambdas against a list of expected sentences. The tests share no mutable
 * state, since a table is looked up anew for a fixture or a row.
 */
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace ondrel::l10n;

namespace {

// One language and the consent sentence its sign-in screen assembles from five pieces.
struct Language
{
    QString code;
    QString consent;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Language. Without it a failing case would be shown as the raw bytes of the object instead of a
// code such as "ru".
void PrintTo(const Language &language, std::ostream *os) { *os << language.code.toStdString(); }

class LanguageTableTest : public ::testing::TestWithParam<Language>
{
protected:
    // gtest sets the parameter before it constructs the fixture, so GetParam() can be used in a
    // member initialiser. The lookup throws for an unsupported code, so a wrong code in the list
    // fails before the test body starts.
    std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(GetParam().code);
};

TEST_P(LanguageTableTest, HasEveryTextAndItsFixedPieces)
{
    EXPECT_EQ(table->localeName(), GetParam().code);
    // Trimming makes a text that holds only blanks count as missing too.
    for (const QString &key : AppLocalizations::plainKeys())
        EXPECT_FALSE(table->plainMessage(key).trimmed().isEmpty()) << key.toStdString();

    // The pieces are joined without a separator, so the blanks between them must be part of the
    // texts themselves. The English sentence needs them, while the Chinese one has none.
    const QString consent = table->syncSendCodeAgreementPrefix() + table->syncUserAgreement()
                            + table->syncAgreementAnd() + table->syncPrivacyPolicy() + table->syncAgreementDot();
    EXPECT_EQ(consent.toStdString(), GetParam().consent.toStdString());

    // Names the user has to recognise stay as they are.
    EXPECT_TRUE(table->storageCannotCreateMetaFolder().contains(u".ondrel"_s));
    EXPECT_TRUE(table->commonOtpCode().contains(u"OTP"_s));
}

TEST_P(LanguageTableTest, IsTranslatedRatherThanCopiedFromEnglish)
{
    // A few texts may legitimately read the same ("Error" in Spanish); a copied table would not.
    if (GetParam().code == u"en")
        return;
    const auto english = makeAppLocalizationsEn();
    QStringList sameKeys;
    for (const QString &key : AppLocalizations::plainKeys()) {
        // The closing mark is left out of the count because a full stop is no sign of copying: the
        // Russian and Spanish sentences end in "." just as the English one does.
        if (key != u"syncAgreementDot" && table->plainMessage(key) == english->plainMessage(key))
            sameKeys << key;
    }
    // At most a fifth of the texts may match English. With 100 keys, 20 equal texts pass (20 * 5 =
    // 100) and 21 fail (105). Multiplying avoids the rounding that an integer division would
    // bring.
    EXPECT_LE(sameKeys.size() * 5, AppLocalizations::plainKeys().size()) << sameKeys.join(u", "_s).toStdString();
}

// The lambda at the end turns the code into the test name's suffix, as in
// AllLanguages/LanguageTableTest.HasEveryTextAndItsFixedPieces/en. gtest wants these suffixes
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllLanguages, LanguageTableTest,
    ::testing::Values(
        Language{u"en"_s, u"I give consent to the processing of personal data and confirm that I have read the "
                          u"personal data processing policy."_s},
        Language{u"ru"_s, u"Я даю согласие на обработку персональных данных и подтверждаю, что ознакомился(ась) с "
                          u"политикой обработки персональных данных."_s},
        Language{u"es"_s, u"Otorgo consentimiento para el tratamiento de datos personales y confirmo que he leído la "
                          u"política de tratamiento de datos personales."_s},
        Language{u"zh"_s, u"我同意个人数据处理同意书，并确认我已阅读个人数据处理政策。"_s},
        Language{u"hi"_s, u"मैं व्यक्तिगत डेटा के प्रसंस्करण के लिए सहमति देता/देती हूं और पुष्टि करता/करती हूं कि मैंने "
                          u"व्यक्तिगत डेटा प्रसंस्करण नीति पढ़ ली है।"_s}),
    [](const auto &info) { return info.param.code.toStdString(); });

TEST(AppLocalizationsLookup, LoadsOnlyTheFiveLanguages)
{
    EXPECT_THROW(lookupAppLocalizations(u"fr"_s), UnsupportedLocaleError);
    // Codes are matched without regard to case, and the table reports the lower-case name rather
    // than the spelling it was asked for.
    EXPECT_EQ(lookupAppLocalizations(u"RU"_s)->localeName(), u"ru"_s);

    // isSupported has to agree with the lookup: "fr" is refused by both and "RU" accepted by both.
    const struct
    {
        QString code;
        bool supported;
    } cases[] = {
        {u"en"_s, true}, {u"ru"_s, true}, {u"es"_s, true},  {u"zh"_s, true},  {u"hi"_s, true},
        {u"RU"_s, true}, {u"Zh"_s, true}, {u"fr"_s, false}, {u"de"_s, false}, {u""_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppLocalizationsDelegate::isSupported(c.code), c.supported) << c.code.toStdString();
}

TEST(AppLocalizationsMessages, InsertArgumentsInEachLanguage)
{
    using Message = std::function<QString(const AppLocalizations &)>;
    // The count is inserted without a plural rule, so 1 gives "1 tracks" in English.
    const Message tracks1 = [](const AppLocalizations &t) { return t.playlistTracksCount(1); };
    // Five digits show that no thousands separator is added: the result is "12345 tracks", not
    // "12,345 tracks".
    const Message tracksMany = [](const AppLocalizations &t) { return t.playlistTracksCount(12345); };
    const Message selected3 = [](const AppLocalizations &t) { return t.homeSelectedCount(3); };
    const Message resend = [](const AppLocalizations &t) { return t.syncResendIn(u"00:42"_s); };
    const Message status = [](const AppLocalizations &t) { return t.syncStatusLabel(u"x"_s); };
    const Message encryption = [](const AppLocalizations &t) { return t.syncEncryptionLabel(u"x"_s); };
    const Message login = [](const AppLocalizations &t) { return t.homeLoginWithStatus(u"x"_s); };
    const Message loggedIn = [](const AppLocalizations &t) {
        return t.homeLoggedInWithStatus(u"a@b.c"_s, u"Up to date"_s);
    };
    const Message limits = [](const AppLocalizations &t) { return t.homeLimitsUpdatedAt(u"12:00"_s); };
    // The title stays as passed in, whatever the language, while the quotation marks around it
    // come from the table.
    const Message cannotPlay = [](const AppLocalizations &t) { return t.playerCannotPlay(u"海边的风"_s); };

    const struct
    {
        QString language;
        const char *name;
        // A row only refers to one of the lambdas above, so these must be declared before the list
        // and outlive it.
        const Message &message;
        QString expected;
    } cases[] = {
        {u"en"_s, "playlistTracksCount(1)", tracks1, u"1 tracks"_s},
        {u"en"_s, "playlistTracksCount(12345)", tracksMany, u"12345 tracks"_s},
        {u"hi"_s, "playlistTracksCount(12345)", tracksMany, u"12345 ट्रैक"_s},
        {u"en"_s, "homeSelectedCount(3)", selected3, u"3 selected"_s},
        {u"ru"_s, "homeSelectedCount(3)", selected3, u"Выбрано: 3"_s},
        {u"zh"_s, "homeSelectedCount(3)", selected3, u"已选择 3"_s},
        {u"es"_s, "homeSelectedCount(3)", selected3, u"3 seleccionados"_s},
        {u"en"_s, "syncResendIn", resend, u"Resend in 00:42"_s},
        {u"zh"_s, "syncResendIn", resend, u"00:42 后可重发"_s},
        {u"hi"_s, "syncResendIn", resend, u"00:42 में पुनः भेजें"_s},
        {u"en"_s, "syncStatusLabel", status, u"Status: x"_s},
        {u"zh"_s, "syncStatusLabel", status, u"状态：x"_s},
        {u"ru"_s, "syncStatusLabel", status, u"Статус: x"_s},
        {u"zh"_s, "syncEncryptionLabel", encryption, u"加密：x"_s},
        {u"es"_s, "homeLoginWithStatus", login, u"Iniciar sesión • x"_s},
        {u"zh"_s, "homeLimitsUpdatedAt", limits, u"额度将于以下时间恢复：12:00"_s},
        {u"en"_s, "playerCannotPlay", cannotPlay, u"Could not play “海边的风”"_s},
        {u"ru"_s, "playerCannotPlay", cannotPlay, u"Не удалось воспроизвести «海边的风»"_s},
        {u"es"_s, "playerCannotPlay", cannotPlay, u"No se pudo reproducir «海边的风»"_s},
        {u"zh"_s, "playerCannotPlay", cannotPlay, u"无法播放“海边的风”"_s},
        {u"hi"_s, "playerCannotPlay", cannotPlay, u"“海边的风” नहीं चलाया जा सका"_s},
        {u"en"_s, "homeLoggedInWithStatus", loggedIn, u"a@b.c • Up to date"_s},
        {u"ru"_s, "homeLoggedInWithStatus", loggedIn, u"a@b.c • Up to date"_s},
        {u"es"_s, "homeLoggedInWithStatus", loggedIn, u"a@b.c • Up to date"_s},
        {u"zh"_s, "homeLoggedInWithStatus", loggedIn, u"a@b.c • Up to date"_s},
        {u"hi"_s, "homeLoggedInWithStatus", loggedIn, u"a@b.c • Up to date"_s},
    };
    for (const auto &c : cases) {
        const auto table = lookupAppLocalizations(c.language);
        EXPECT_EQ(c.message(*table).toStdString(), c.expected.toStdString())
            << c.language.toStdString() << "." << c.name;
    }
}

} // namespace
