/*
 * Checks how overrides of the service addresses are kept in a JSON file, working in a temporary
 * folder that belongs to one test. Settings are saved through the store, then checked as raw bytes
 * on disk and by loading them again, and applyTo() lays the loaded values over the built-in
 * address. Refused addresses must leave the file untouched. Unreadable content loads as no
 * override and is set aside under another name by the next save.
 */
#include "platform/app_paths.h"
#include "services/settings/service_settings_store.h"
#include "services/settings/settings_folder.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::FixedAppPaths;
using ondrel::services::ServiceAddress;
using ondrel::services::ServiceSettings;
using ondrel::services::ServiceSettingsError;
using ondrel::services::ServiceSettingsStore;
using ondrel::services::SettingsFolder;
using ondrel::test::TempDir;

namespace {

class ServiceSettingsStoreTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse: the paths come from the temporary
    // folder, the settings folder from the paths and the store from the settings folder.
    TempDir tmp;
    FixedAppPaths paths{tmp.file(u"support"_s), tmp.file(u"tmp"_s)};
    SettingsFolder folder{paths};
    ServiceSettingsStore store{folder};
    const QString file = u"support/ondrel/service_settings.json"_s;

    // Hidden files are listed too, so a leftover dot file would show up, and sorting by name lets
    // the tests compare whole lists.
    QStringList filesInFolder() const
    {
        return QDir(tmp.file(u"support/ondrel"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(ServiceSettingsStoreTest, SavesLowerCamelCaseAndOverridesTheBuiltInAddress)
{
    EXPECT_EQ(store.load(), ServiceSettings{}) << "no file: no override";
    const ServiceAddress builtIn = ServiceAddress::builtIn();
    EXPECT_EQ(ServiceSettings{}.applyTo(builtIn), builtIn);

    // The blanks around the address are dropped before writing, while the trailing slash stays.
    store.save({u"  http://127.0.0.1:8787/ "_s, u"https://music.example.org"_s});
    EXPECT_EQ(
        tmp.read(file),
        QByteArray("{\n  \"baseUrl\": \"http://127.0.0.1:8787/\",\n  \"webUrl\": \"https://music.example.org\"\n}"));

    // A second store on the same folder shows that the values come from the file and not from what
    // the first store remembers.
    ServiceSettingsStore reread(folder);
    const ServiceSettings loaded = reread.load();
    EXPECT_EQ(loaded, (ServiceSettings{u"http://127.0.0.1:8787/"_s, u"https://music.example.org"_s}));
    EXPECT_EQ(loaded.applyTo(builtIn),
              (ServiceAddress{QUrl(u"http://127.0.0.1:8787/"_s), QUrl(u"https://music.example.org"_s)}));

    // Only the web site overridden: the service stays the built-in one.
    store.save({std::nullopt, u"https://music.example.org"_s});
    EXPECT_EQ(reread.load().applyTo(builtIn).baseUrl, builtIn.baseUrl);
    EXPECT_EQ(filesInFolder(), QStringList{u"service_settings.json"_s}) << "no temporary file left";
}

TEST_F(ServiceSettingsStoreTest, RefusesAnAddressThatWouldSendTheTokenInTheClearAndWritesNothing)
{
    store.save({u"https://sync.example.org"_s, std::nullopt});
    const QByteArray before = tmp.read(file);
    // Plain http to a private network address is refused like any other remote host, and the web
    // address is held to a scheme rule as well.
    for (const ServiceSettings &refused : {ServiceSettings{u"http://sync.example.org"_s, std::nullopt},
                                           ServiceSettings{u"http://10.0.0.2:8080"_s, std::nullopt},
                                           ServiceSettings{std::nullopt, u"file:///etc/passwd"_s},
                                           ServiceSettings{std::nullopt, u"javascript:alert(1)"_s}}) {
        EXPECT_THROW(store.save(refused), ServiceSettingsError);
        EXPECT_EQ(tmp.read(file), before);
    }
    // The loop above already asserts that this address throws, so here just the text matters: it
    // has to point to https.
    try {
        store.save({u"http://sync.example.org"_s, std::nullopt});
    } catch (const ServiceSettingsError &e) {
        EXPECT_NE(std::string(e.what()).find("https://"), std::string::npos) << e.what();
    }
}

TEST_F(ServiceSettingsStoreTest, UnreadableFileLoadsAsNoOverrideAndIsKeptBeforeTheNextSave)
{
    // One sample each of cut-off JSON, JSON that is not an object, and a member of the wrong kind.
    for (const QByteArray &content :
         {QByteArray("{\"baseUrl\": "), QByteArray("[1]"), QByteArray("{\"baseUrl\": 5}")}) {
        tmp.write(file, content);
        EXPECT_EQ(store.load(), ServiceSettings{});
        // load() notes the unreadable file and the save that follows clears the note, so the two
        // calls must come in this order.
        ASSERT_TRUE(store.unreadableFile().has_value());
        store.save({u"https://a.example"_s, std::nullopt});
        EXPECT_FALSE(store.unreadableFile().has_value());
    }
    // Three rounds leave three kept files: the first takes the plain suffix, the next ones add .1
    // and .2, so an earlier copy is not overwritten.
    EXPECT_EQ(filesInFolder(),
              (QStringList{u"service_settings.json"_s, u"service_settings.json.unreadable"_s,
                           u"service_settings.json.unreadable.1"_s, u"service_settings.json.unreadable.2"_s}));
    EXPECT_EQ(tmp.read(file + u".unreadable"_s), QByteArray("{\"baseUrl\": "));
    EXPECT_EQ(tmp.read(file + u".unreadable.2"_s), QByteArray("{\"baseUrl\": 5}"));

    tmp.write(file, "  \n");
    EXPECT_EQ(store.load(), ServiceSettings{});
    EXPECT_FALSE(store.unreadableFile().has_value()) << "a blank file is an empty one";
}

} // namespace
