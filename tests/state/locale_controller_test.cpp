/*
 * Starts a locale controller on prepared files, waits for its load, optionally changes the
 * language, and checks the language, the signals and the bytes on disk. One test body serves both
 * tables: a case gives the saved files, the language expected after the load, and perhaps a change
 * with its outcome. The load may finish inside the constructor or later in the event loop, so the
 * test accepts both. Old files are read as a fallback and are expected to stay unchanged.
 */
#include "platform/app_paths.h"
#include "services/settings/locale_settings_store.h"
#include "services/settings/settings_folder.h"
#include "state/locale_controller.h"
#include "support/temp_dir.h"

#include <QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;
using ondrel::platform::FixedAppPaths;
using ondrel::services::LocaleSettingsStore;
using ondrel::services::SettingsFolder;
using ondrel::state::LocaleController;
using ondrel::test::TempDir;

namespace {

constexpr auto kPrimary = "support/ondrel/locale_settings.json";
constexpr auto kLegacy = "support/kestrowan/locale_settings.json";

// What is saved before the controller starts: file contents, nullptr for no file.
struct Saved
{
    // A null pointer means no file, while "" means a file without content.
    const char *primary = nullptr;
    const char *legacy = nullptr;
};

struct LocaleCase
{
    const char *name;
    Saved saved;
    const char *localeAfterLoad;
    // The prefix belongs to this table alone and is cut off before the call. It is needed because
    // setLocale and setLocaleCode treat a name such as "es_MX" differently.
    const char *setCode; // nullptr: no call; "locale:" prefix calls setLocale
    const char *localeAfterSet;
    const char *primaryAfter; // expected bytes of the current file; nullptr: as saved (untouched)
};

void PrintTo(const LocaleCase &c, std::ostream *os) { *os << c.name; }

class LocaleControllerTest : public ::testing::TestWithParam<LocaleCase>
{
protected:
    // The members depend on one another in this order, ending with the folder that the store is
    // given.
    TempDir tmp;
    FixedAppPaths paths{tmp.file(u"support"_s), tmp.file(u"tmp"_s)};
    SettingsFolder folder{paths};
};

TEST_P(LocaleControllerTest, LoadsAndChangesLanguage)
{
    const LocaleCase &c = GetParam();
    if (c.saved.primary)
        tmp.write(QString::fromLatin1(kPrimary), c.saved.primary);
    if (c.saved.legacy)
        tmp.write(QString::fromLatin1(kLegacy), c.saved.legacy);

    LocaleController controller(std::make_unique<LocaleSettingsStore>(folder));
    // A load that finished in the constructor has already sent its signal, and the connection
    // below would never see it. Reading the flag first covers that case.
    bool loaded = controller.isLoaded();
    std::vector<std::pair<QString, QString>> changes;
    QObject::connect(&controller, &LocaleController::loaded, [&loaded] { loaded = true; });
    QObject::connect(
        &controller, &LocaleController::localeChanged,
        [&changes](const QString &next, const QString &previous) { changes.emplace_back(next, previous); });
    // Runs the event loop until the flag is set, for at most 5000 ms, and gives up on the test if
    // the load never ends.
    ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded; }, 5000));

    const QString afterLoad = QString::fromLatin1(c.localeAfterLoad);
    EXPECT_EQ(controller.locale(), afterLoad);

    if (c.setCode) {
        // The load may have reported a change from the default to the saved language, and that one
        // is not under test here.
        changes.clear();
        const QString code = QString::fromUtf8(c.setCode);
        // "locale:" has seven characters, so mid(7) turns "locale:es_MX" into "es_MX".
        if (code.startsWith(u"locale:"))
            QCoro::waitFor(controller.setLocale(code.mid(7)));
        else
            QCoro::waitFor(controller.setLocaleCode(code));
        const QString afterSet = QString::fromLatin1(c.localeAfterSet);
        EXPECT_EQ(controller.locale(), afterSet);
        // Setting the current language, an unsupported one or an empty code must stay silent. A
        // real change is reported once, with the new language first and the previous one second.
        if (afterSet == afterLoad)
            EXPECT_TRUE(changes.empty());
        else
            EXPECT_EQ(changes, (std::vector{std::pair(afterSet, afterLoad)}));
    }

    // Without explicit bytes the current file has to be as it was saved. If none was saved, the
    // result is null and the file must not exist, which shows that nothing was written.
    const char *primaryAfter = c.primaryAfter ? c.primaryAfter : c.saved.primary;
    EXPECT_EQ(tmp.exists(QString::fromLatin1(kPrimary)), primaryAfter != nullptr);
    if (primaryAfter)
        EXPECT_EQ(tmp.read(QString::fromLatin1(kPrimary)), QByteArray(primaryAfter));
    // Checked after loads and changes alike, since a change writes to the current file and not to
    // this one.
    if (c.saved.legacy)
        EXPECT_EQ(tmp.read(QString::fromLatin1(kLegacy)), QByteArray(c.saved.legacy));
}

// The exact bytes of a written file, with the code in its normal form: both " ES\n" and "es" lead
// to this text.
constexpr auto kEs = "{\n  \"localeCode\": \"es\"\n}";

// " RU " is trimmed and folded to "ru", but "ru_RU" is not accepted as a code and gives the
// default "en". Broken, blank or wrongly typed content gives "en" as well, without any write.
INSTANTIATE_TEST_SUITE_P(
    Load, LocaleControllerTest,
    ::testing::Values(
        LocaleCase{"NothingSaved", {}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"UpperCaseWithSpaces", {R"({"localeCode": " RU "})"}, "ru", nullptr, nullptr, nullptr},
        LocaleCase{"OtherMembersIgnored", {R"({"theme": 1, "localeCode": "hi"})"}, "hi", nullptr, nullptr, nullptr},
        LocaleCase{"UnsupportedCode", {R"({"localeCode": "fr"})"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"RegionalCodeIsNotALanguage", {R"({"localeCode": "ru_RU"})"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"EmptyFile", {""}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"BlankFile", {" \n\t"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"BlankCode", {R"({"localeCode": "  "})"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"InvalidJson", {R"({"localeCode": "ru")"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"NotAnObject", {R"(["ru"])"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"CodeNotAString", {R"({"localeCode": 7})"}, "en", nullptr, nullptr, nullptr},
        LocaleCase{"LegacyOnly", {nullptr, R"({"localeCode": "zh"})"}, "zh", nullptr, nullptr, nullptr},
        LocaleCase{"CurrentBeatsLegacy",
                   {R"({"localeCode": "es"})", R"({"localeCode": "zh"})"},
                   "es",
                   nullptr,
                   nullptr,
                   nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// CurrentSavedWritesNothing saves its text without a space after the colon. A rewrite would have
// the layout of kEs, so equal bytes show that none took place. UnsupportedChangesNothing stays at
// "hi" and does not drop to the default.
INSTANTIATE_TEST_SUITE_P(
    Change, LocaleControllerTest,
    ::testing::Values(LocaleCase{"CurrentDefaultWritesNothing", {}, "en", "en", "en", nullptr},
                      LocaleCase{"CurrentSavedWritesNothing", {R"({"localeCode":"ru"})"}, "ru", " RU ", "ru", nullptr},
                      LocaleCase{"NewLanguageWritten", {}, "en", "es", "es", kEs},
                      LocaleCase{"CodeTrimmedAndFolded", {}, "en", " ES\n", "es", kEs},
                      LocaleCase{"LocaleNameUsesLanguagePart", {}, "en", "locale:es_MX", "es", kEs},
                      LocaleCase{"InvalidFileOverwrittenOnChange", {"{broken"}, "en", "es", "es", kEs},
                      LocaleCase{
                          "LegacyStaysWhenCurrentWritten", {nullptr, R"({"localeCode": "ru"})"}, "ru", "es", "es", kEs},
                      LocaleCase{"UnsupportedChangesNothing", {R"({"localeCode": "hi"})"}, "hi", "fr", "hi", nullptr},
                      LocaleCase{"EmptyCodeChangesNothing", {}, "en", "", "en", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
