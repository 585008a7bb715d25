/*
 * Runs the settings folder rule and the settings store against real files in a temporary folder,
 * checking which path is chosen, which bytes are written and what is kept after a failure. The
 * folder object picks a path and the store reads or writes there, so earlier content has to be on
 * disk before the store is called. A load that meets an unreadable file is remembered by the store
 * until the next save, which keeps the old file aside before writing. The tests of that rule
 * therefore call load and then save on the same store. The fixture members are built anew for each
 * test.
 */
#include "platform/app_paths.h"
#include "services/settings/app_settings_store.h"
#include "services/settings/json_file.h"
#include "services/settings/settings_folder.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

using namespace Qt::StringLiterals;
using ondrel::models::AppSettings;
using ondrel::models::StorageInfo;
using ondrel::platform::FixedAppPaths;
using ondrel::services::AppSettingsStore;
using ondrel::services::FileError;
using ondrel::services::SettingsFolder;
using ondrel::test::TempDir;

namespace {

// A per-user folder inside a temporary folder; base is "support/app" so that the settings
// folder rule also has to create missing parents.
class SettingsFixture
{
protected:
    // The members below are built from one another, tmp then paths then folder. C++ initialises
    // them in declaration order, so moving one up would use an object that is not yet built.
    TempDir tmp;
    FixedAppPaths paths{tmp.file(u"support/app"_s), tmp.file(u"tmp"_s)};
    SettingsFolder folder{paths};

    // This path and the next are relative to the temporary folder, as tmp.write and tmp.read take
    // them. tmp.file turns them into the full path that the settings classes report.
    QString primary(const QString &name) const { return u"support/app/ondrel/"_s + name; }
    QString legacy(const QString &name) const { return u"support/app/kestrowan/"_s + name; }
    // Hidden files are listed too, so a leftover with a leading dot would fail the comparison.
    // Sorting by name makes the result comparable with a fixed list.
    QStringList filesIn(const QString &relativeDir) const
    {
        return QDir(tmp.file(relativeDir)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// ---------------------------------------------------------------------------------------
// Settings folder rule

struct FolderCase
{
    const char *name;
    bool primaryFile;
    bool legacyFile;
    bool forWrite;
    bool expectLegacy; // else the file in the current folder
};

// GoogleTest finds this function through the namespace of its argument and prints the case name
// when a test fails, where it would otherwise dump the bytes of the struct.
void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

// The shared fixture has no GoogleTest base of its own. TestWithParam already derives from Test,
// and a fixture that did so too would bring in a second Test base.
class SettingsFolderRuleTest : public SettingsFixture, public ::testing::TestWithParam<FolderCase>
{};

TEST_P(SettingsFolderRuleTest, PicksFileAndKeepsLegacy)
{
    const FolderCase &c = GetParam();
    const QString file = u"x.json"_s;
    // The contents name the place they were written to, so the later read of the old file would
    // show if it had been replaced or moved.
    if (c.primaryFile)
        tmp.write(primary(file), "primary");
    if (c.legacyFile)
        tmp.write(legacy(file), "legacy");

    // The call itself may create the current folder, so the checks of what is on disk have to
    // follow it.
    const QString chosen = folder.settingsFile(file, c.forWrite);

    EXPECT_EQ(chosen, tmp.file(c.expectLegacy ? legacy(file) : primary(file)));
    EXPECT_EQ(folder.primaryDir(), tmp.file(u"support/app/ondrel"_s));
    // The current folder exists afterwards unless the read was served by the legacy file.
    EXPECT_EQ(QFileInfo(folder.primaryDir()).isDir(), !c.expectLegacy);
    // This holds for writes as well: with an old file alone and forWrite set, the chosen path is
    // in the current folder and the old file stays with its content.
    if (c.legacyFile) {
        EXPECT_EQ(tmp.read(legacy(file)), "legacy");
    }
}

// The old path is returned in one case, a read with the old file alone. The same files with
// forWrite true give the current path, and a read with both files prefers the current one.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFolderRuleTest,
                         ::testing::Values(FolderCase{"WriteWithNothing", false, false, true, false},
                                           FolderCase{"WriteWithLegacyOnly", false, true, true, false},
                                           FolderCase{"ReadWithBoth", true, true, false, false},
                                           FolderCase{"ReadWithPrimaryOnly", true, false, false, false},
                                           FolderCase{"ReadWithLegacyOnly", false, true, false, true},
                                           FolderCase{"ReadWithNothing", false, false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// AppSettingsStore: file format

class AppSettingsStoreTest : public SettingsFixture, public ::testing::Test
{
protected:
    // The base class is complete before this member is built, so folder can be passed on here.
    // Calls within one test share this object and what it remembers about an unreadable file.
    AppSettingsStore store{folder};
    QString file() const { return primary(u"app_settings.json"_s); }
};

// The comparison is byte for byte, so it fixes the order of the members, the indent of two spaces,
// null for a storage with no vault and the absence of a final newline. Cyrillic letters stay as
// UTF-8, while a quote inside a name is escaped.
TEST_F(AppSettingsStoreTest, SaveWritesExactDocumentAndLoadsItBack)
{
    const AppSettings settings{{StorageInfo{u"id-1"_s, u"/music/Main"_s, u"Main"_s, false, u"vault-9"_s},
                                StorageInfo{u"id-2"_s, u"/data/Музыка \"x\""_s, u"Музыка \"x\""_s, true, std::nullopt}},
                               u"/music/Main"_s};
    store.save(settings);

    const QByteArray expected = R"({
  "lastStoragePath": "/music/Main",
  "storages": [
    {
      "id": "id-1",
      "path": "/music/Main",
      "name": "Main",
      "isInternal": false,
      "linkedVaultId": "vault-9"
    },
    {
      "id": "id-2",
      "path": "/data/Музыка \"x\"",
      "name": "Музыка \"x\"",
      "isInternal": true,
      "linkedVaultId": null
    }
  ]
})";
    EXPECT_EQ(tmp.read(file()), expected);
    EXPECT_EQ(store.load(), settings);
    // Atomic replacement leaves no temporary file behind.
    EXPECT_EQ(filesIn(u"support/app/ondrel"_s), QStringList{u"app_settings.json"_s});

    // The second document is shorter than the first, so any rest of the old text would show. Empty
    // settings still write both members, one as null and one as an empty array.
    store.save(AppSettings{});
    EXPECT_EQ(tmp.read(file()), "{\n  \"lastStoragePath\": null,\n  \"storages\": []\n}");
}

struct ReadCase
{
    const char *name;
    const char *content; // nullptr: no file
    AppSettings expected;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class AppSettingsReadTest : public AppSettingsStoreTest, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P(AppSettingsReadTest, ReadsLeniently)
{
    // The pointer is tested, not the text: "" writes an empty file, and nullptr leaves the file
    // absent.
    if (GetParam().content)
        tmp.write(file(), GetParam().content);
    EXPECT_EQ(store.load(), GetParam().expected);
    // Odd content that falls back to defaults does not count as unreadable, so the store has
    // nothing to keep aside at the next save.
    EXPECT_FALSE(store.unreadableFile());
}

// In WrongTypesDefault the number as id gives an empty id, the string "true" gives false, and the
// number 7 gives no vault, while the valid path is kept. In NonObjectElementsSkipped six array
// elements yield one storage.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsReadTest,
    ::testing::Values(
        ReadCase{"MissingFile", nullptr, {}}, ReadCase{"EmptyFile", "", {}}, ReadCase{"BlankFile", " \n\t \r\n", {}},
        ReadCase{"NoStorages", R"({"lastStoragePath": "/a"})", {{}, u"/a"_s}},
        ReadCase{"NonObjectElementsSkipped",
                 R"({"storages": [1, "x", null, [], {"path": "/p"}, true]})",
                 {{StorageInfo{{}, u"/p"_s, {}, false, std::nullopt}}, std::nullopt}},
        ReadCase{"WrongTypesDefault",
                 R"({"lastStoragePath": 5, "extra": {}, "storages": [
                     {"id": 1, "path": "/p", "name": false, "isInternal": "true", "linkedVaultId": 7}]})",
                 {{StorageInfo{{}, u"/p"_s, {}, false, std::nullopt}}, std::nullopt}},
        ReadCase{"AllMembers",
                 R"({"storages": [{"linkedVaultId": "v", "isInternal": true, "name": "n", "path": "/p", "id": "i"}],
                     "lastStoragePath": null})",
                 {{StorageInfo{u"i"_s, u"/p"_s, u"n"_s, true, u"v"_s}}, std::nullopt}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// AppSettingsStore: a present but unreadable file

struct UnreadableCase
{
    const char *name;
    QByteArray content;
};

void PrintTo(const UnreadableCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds just the parameter, because the base fixture is already a Test.
class AppSettingsUnreadableTest : public AppSettingsStoreTest, public ::testing::WithParamInterface<UnreadableCase>
{};

TEST_P(AppSettingsUnreadableTest, LoadsEmptyAndFirstSaveKeepsACopy)
{
    const QByteArray original = GetParam().content;
    tmp.write(file(), original);

    EXPECT_EQ(store.load(), AppSettings{});
    // The store reports the full path of the file that it could not use.
    EXPECT_EQ(store.unreadableFile(), tmp.file(file()));
    EXPECT_EQ(tmp.read(file()), original) << "the load must not touch the file";

    const AppSettings next{{StorageInfo{u"i"_s, u"/p"_s, u"p"_s, false, std::nullopt}}, u"/p"_s};
    store.save(next);
    EXPECT_EQ(tmp.read(file() + u".unreadable"_s), original);
    EXPECT_EQ(tmp.read(file()), AppSettingsStore::encode(next));
    // The save clears the mark. A later save therefore has no file to keep aside.
    EXPECT_FALSE(store.unreadableFile());

    // Only the first save keeps a copy.
    store.save(AppSettings{});
    // A second copy would appear here as one more name, such as app_settings.json.unreadable.1.
    EXPECT_EQ(filesIn(u"support/app/ondrel"_s),
              (QStringList{u"app_settings.json"_s, u"app_settings.json.unreadable"_s}));
}

// NotJson breaks off before the closing brackets. The others are valid JSON of the wrong shape:
// the top level has to be an object, and "storages", when present, an array. Contrast this with a
// wrong type inside one storage, which just falls back to a default.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsUnreadableTest,
    ::testing::Values(UnreadableCase{"NotJson", "{\"storages\": [ {\"path\": \"/a\"}"},
                      UnreadableCase{"JsonArray", "[{\"path\": \"/a\"}]"}, UnreadableCase{"JsonString", "\"/a\""},
                      UnreadableCase{"StoragesIsObject", R"({"storages": {"path": "/a"}})"},
                      UnreadableCase{"StoragesIsString", R"({"lastStoragePath": "/a", "storages": "/a"})"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file that is there but cannot be read is never taken for an empty registry that the next
// save overwrites: whatever stands there is kept beside the new file, untouched.
struct ReadFailureCase
{
    const char *name;
    // Puts an entry that cannot be read at `path`; false when this user can read it anyway.
    bool (*make)(const QString &path, const QString &elsewhere);
};

void PrintTo(const ReadFailureCase &c, std::ostream *os) { *os << c.name; }

class AppSettingsReadFailureTest : public AppSettingsStoreTest, public ::testing::WithParamInterface<ReadFailureCase>
{};

TEST_P(AppSettingsReadFailureTest, LoadsEmptyAndTheSaveKeepsWhatWasThere)
{
    const QString path = tmp.file(file());
    // The make functions create an entry directly at the path and rely on its parent folder being
    // there.
    ASSERT_TRUE(QDir().mkpath(folder.primaryDir()));
    // This file is the source for the copied case, and its unchanged content at the end shows that
    // nothing was written outside the settings folder.
    tmp.write(u"elsewhere/registry.json"_s, R"({"storages": [{"path": "/a"}]})");
    if (!GetParam().make(path, tmp.file(u"elsewhere/registry.json"_s)))
        GTEST_SKIP() << "this user reads files whatever their permissions (root)";

    // No one writes to the FIFOs, so a plain blocking open for reading would hang here. The load
    // has to return without waiting.
    EXPECT_EQ(store.load(), AppSettings{});
    EXPECT_EQ(store.unreadableFile(), path);

    const AppSettings next{{StorageInfo{u"i"_s, u"/p"_s, u"p"_s, false, std::nullopt}}, u"/p"_s};
    store.save(next);

    EXPECT_EQ(tmp.read(file()), AppSettingsStore::encode(next));
    const QFileInfo kept(path + u".unreadable"_s);
    // exists() follows links and is false for a link with a missing target, so isSymLink() accepts
    // a link that was kept as a link.
    EXPECT_TRUE(kept.exists() || kept.isSymLink());
    // A kept file may still refuse reading, so its permissions are opened before its bytes are
    // compared.
    QFile::setPermissions(kept.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    // A folder, a FIFO and a link to a FIFO are not regular files. This test keeps the read below
    // from blocking on a FIFO.
    if (kept.isFile())
        EXPECT_EQ(tmp.read(file() + u".unreadable"_s), R"({"storages": [{"path": "/a"}]})");
    EXPECT_EQ(tmp.read(u"elsewhere/registry.json"_s), R"({"storages": [{"path": "/a"}]})");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsReadFailureTest,
    ::testing::Values(ReadFailureCase{"NoReadPermission",
                                      [](const QString &path, const QString &elsewhere) {
                                          QFile::copy(elsewhere, path);
                                          QFile::setPermissions(path, {});
                                          // Permission bits do not bind root, so a real open tells
                                          // whether the file is unreadable for this user.
                                          QFile probe(path);
                                          return !probe.open(QIODevice::ReadOnly);
                                      }},
                      ReadFailureCase{"AFolder",
                                      [](const QString &path, const QString &) { return QDir().mkpath(path); }},
                      ReadFailureCase{"AFifo",
                                      [](const QString &path, const QString &) {
                                          return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
                                      }},
                      ReadFailureCase{"ALinkToAFifo",
                                      [](const QString &path, const QString &elsewhere) {
                                          // The FIFO stands outside the settings folder and a link
                                          // points to it, so looking at the link alone would not
                                          // reveal what an open would meet.
                                          const QString fifo = elsewhere + u".fifo"_s;
                                          return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0
                                                 && QFile::link(fifo, path);
                                      }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppSettingsStoreTest, ASettingsFileLinkedByTheUserIsFollowed)
{
    // The settings folder is the user's own: a link there (a dotfiles manager) is read and
    // written through.
    const AppSettings saved{{StorageInfo{u"i"_s, u"/p"_s, u"p"_s, false, std::nullopt}}, u"/p"_s};
    tmp.write(u"dotfiles/app_settings.json"_s, AppSettingsStore::encode(saved));
    // QFile::link does not create parent folders.
    ASSERT_TRUE(QDir().mkpath(folder.primaryDir()));
    ASSERT_TRUE(QFile::link(tmp.file(u"dotfiles/app_settings.json"_s), tmp.file(file())));

    EXPECT_EQ(store.load(), saved);
    store.save(AppSettings{{}, u"/q"_s});

    // Renaming a new file over the link's own name would turn the link into a plain file, so the
    // replacement has to happen at its target.
    EXPECT_TRUE(QFileInfo(tmp.file(file())).isSymLink());
    EXPECT_EQ(tmp.read(u"dotfiles/app_settings.json"_s), AppSettingsStore::encode(AppSettings{{}, u"/q"_s}));
}

// The name ending in .unreadable is taken by "garbage 1", so the file found by this load goes to
// .unreadable.1.
TEST_F(AppSettingsStoreTest, CopyOfUnreadableFileNeverReplacesAnEarlierCopy)
{
    tmp.write(file(), "garbage 2");
    tmp.write(file() + u".unreadable"_s, "garbage 1");
    store.load();
    store.save(AppSettings{});
    EXPECT_EQ(tmp.read(file() + u".unreadable"_s), "garbage 1");
    EXPECT_EQ(tmp.read(file() + u".unreadable.1"_s), "garbage 2");
}

// With no current file the load falls back to the old folder. The save writes to the current
// folder, so the last load reads "/x" from there and no longer meets the old file.
TEST_F(AppSettingsStoreTest, UnreadableLegacyFileIsLeftAlone)
{
    tmp.write(legacy(u"app_settings.json"_s), "not json");
    EXPECT_EQ(store.load(), AppSettings{});
    store.save(AppSettings{{}, u"/x"_s});
    EXPECT_EQ(tmp.read(legacy(u"app_settings.json"_s)), "not json");
    EXPECT_EQ(store.load(), (AppSettings{{}, u"/x"_s}));
}

TEST_F(AppSettingsStoreTest, FailedSaveThrowsAndKeepsTheOldFile)
{
    const AppSettings old{{}, u"/old"_s};
    store.save(old);
    const QByteArray before = tmp.read(file());
    const QString dir = folder.primaryDir();
    // Without write permission on the folder no entry can be created or renamed in it, which makes
    // the replacement fail while the file itself stays readable.
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    // The destructor gives the permission back on each way out, including the early returns made
    // by GTEST_SKIP and the assertions.
    struct Restore
    {
        QString dir;
        ~Restore() { QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    } restore{dir};
    {
        // Root can write in spite of the permission bits, so creating a file is the test of
        // whether the save can fail at all.
        QFile probe(dir + u"/probe"_s);
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            GTEST_SKIP() << "read-only folders are writable for this user (root)";
        }
    }

    EXPECT_THROW(store.save(AppSettings{{}, u"/new"_s}), FileError);
    EXPECT_EQ(tmp.read(file()), before);
    // A failed save must not leave a partly written temporary file beside the old one.
    EXPECT_EQ(filesIn(u"support/app/ondrel"_s), QStringList{u"app_settings.json"_s});
    EXPECT_EQ(store.load(), old);
}

// A plain file with the folder's name stops the folder from being made for any user, root
// included, so no skip is needed here.
TEST_F(AppSettingsStoreTest, SaveThrowsWhenTheSettingsFolderCannotBeMade)
{
    tmp.write(u"support/app/ondrel"_s, "a file where the folder belongs");
    EXPECT_THROW(store.save(AppSettings{}), FileError);
    EXPECT_EQ(tmp.read(u"support/app/ondrel"_s), "a file where the folder belongs");
}

} // namespace
