/*
 * Drives the storage registry through load, add, select, forget and vault linking, and compares
 * its state with the settings file and with the link file in each storage folder. The fixture
 * prepares files, starts a controller, waits for the load and then records later signals, so the
 * counts in the tests cover just the operation under test. Settings are prepared before the start,
 * since that is when they are read. Proof that a file was not written rests on its bytes and an
 * artificially old modification time. The order of the storages matters: selecting or adding one
 * moves it to the end.
 */
#include "platform/app_paths.h"
#include "services/settings/app_settings_store.h"
#include "services/settings/settings_folder.h"
#include "services/library/storage_service.h"
#include "state/storage_controller.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>
#include <QCoroTask>

#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;
using ondrel::models::AppSettings;
using ondrel::models::StorageInfo;
using ondrel::models::StorageState;
using ondrel::platform::FixedAppPaths;
using ondrel::services::AppSettingsStore;
using ondrel::services::SettingsFolder;
using ondrel::services::StorageService;
using ondrel::state::StorageController;
using ondrel::test::TempDir;

namespace ondrel::models {
// Placed in the namespace of StorageInfo, because GoogleTest looks there for it. A missing vault
// prints as "-", so it can be told from an empty one.
void PrintTo(const StorageInfo &s, std::ostream *os)
{
    *os << "{" << s.id.toStdString() << ", " << s.path.toStdString() << ", " << s.name.toStdString() << ", "
        << (s.isInternal ? "internal" : "picked") << ", " << s.linkedVaultId.value_or(u"-"_s).toStdString() << "}";
}
} // namespace ondrel::models

namespace {

using Selection = std::optional<StorageInfo>;

// Takes the task by value and moves it on, since the wait has to own the coroutine until it ends.
void run(QCoro::Task<> task) { ondrel::test::await(std::move(task)); }

// The bytes and modification time of a file, to prove it was not written.
struct Snapshot
{
    QByteArray bytes;
    QDateTime modified;
    // Comparing both fields matters: a rewrite with the same content leaves the bytes equal but
    // changes the time.
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty snapshot. Two snapshots of an absent file are
    // therefore equal, which lets the tests check that none was created.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return {f.readAll(), QFileInfo(path).lastModified()};
}

// Moves a file's modification time into the past, so that any rewrite shows.
void age(const QString &path)
{
    // setFileTime works on an open file. ReadWrite leaves the content in place, where WriteOnly
    // alone would cut the file to nothing.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC), QFileDevice::FileModificationTime));
}

bool isUuidV4(const QString &id)
{
    const QUuid uuid(id);
    // QUuid also parses the form with braces, which has 38 characters. The length check allows
    // just the plain form of 36.
    return id.size() == 36 && !uuid.isNull() && uuid.version() == QUuid::Random && uuid.variant() == QUuid::DCE;
}

// A registry in a temporary folder: the settings live under "support", storages are
// folders directly under the temporary folder ("a" is tmp.file("a")).
class RegistryFixture : public ::testing::Test
{
protected:
    // Declared in order of dependence, with the controller after the folder that its store is
    // built on.
    TempDir tmp;
    FixedAppPaths paths{tmp.file(u"support"_s), tmp.file(u"tmp"_s)};
    SettingsFolder folder{paths};
    // The tests use this service to look at link files. The controller gets one of its own in
    // start().
    StorageService service;
    std::unique_ptr<StorageController> controller;

    // Both lists hold pairs of the new value and the previous one, in the order in which the
    // signals pass them.
    std::vector<std::pair<StorageState, StorageState>> stateChanges;
    std::vector<std::pair<Selection, Selection>> selectionChanges;

    QString settingsFile() const { return tmp.file(u"support/ondrel/app_settings.json"_s); }
    QString dir(const QString &name) const { return tmp.file(name); }
    QString linkFile(const QString &name) const { return service.linkageFilePath(dir(name)); }
    // Puts the temporary folder in place of "$R", since its path is not known when the tables are
    // written. The text is taken by value because replace changes it.
    QString expand(QByteArray text) const { return QString::fromUtf8(text.replace("$R", tmp.path().toUtf8())); }

    StorageInfo storage(const QString &id, const QString &name, std::optional<QString> vault = std::nullopt,
                        bool internal = false) const
    {
        return StorageInfo{id, dir(name), name, internal, std::move(vault)};
    }

    // Writes with a plain file and not through the store, so that a test's starting point does not
    // depend on the save code.
    void writeSettings(const AppSettings &settings) const
    {
        QDir().mkpath(tmp.file(u"support/ondrel"_s));
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AppSettingsStore::encode(settings));
    }

    // Decodes what is on disk now, not what the controller holds in memory.
    AppSettings savedSettings() const { return AppSettingsStore::decode(snapshot(settingsFile()).bytes); }

    // Can be called again after controller.reset() to imitate a restart on the same files.
    void start()
    {
        // The controller takes ownership of a new store and service, so a restart keeps nothing
        // from the previous run but the files.
        controller = std::make_unique<StorageController>(std::make_unique<AppSettingsStore>(folder),
                                                         std::make_unique<StorageService>());
        QObject::connect(controller.get(), &StorageController::stateChanged,
                         [this](const StorageState &next, const StorageState &previous) {
                             stateChanges.emplace_back(next, previous);
                         });
        QObject::connect(controller.get(), &StorageController::selectedChanged,
                         [this](const Selection &next, const Selection &previous) {
                             selectionChanges.emplace_back(next, previous);
                         });
        // A load that ended in the constructor satisfies the condition at once. Otherwise the
        // event loop runs for up to 5000 ms.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->state().isLoading; }, 5000));
        // The load may already have emitted inside the constructor; record later changes only.
        stateChanges.clear();
        selectionChanges.clear();
    }

    const StorageState &state() const { return controller->state(); }

    // The saved settings hold exactly the registry and its selection.
    void expectSavedMatchesState() const
    {
        const Selection &selected = state().selected;
        // The settings store the selection as a path alone, so it is derived from the selected
        // storage, or left out when there is none.
        EXPECT_EQ(savedSettings(),
                  (AppSettings{state().storages, selected ? std::optional(selected->path) : std::nullopt}));
    }
};

// ---------------------------------------------------------------------------------------
// Registry load

struct LoadCase
{
    const char *name;
    const char *settings;                                     // nullptr: no file; "$R": the temporary folder
    std::vector<std::pair<const char *, const char *>> files; // written before the load
    std::vector<const char *> dirs;                           // storage folders that exist
    std::vector<const char *> ids;                            // expected, in order; "*": a new UUID v4
    // Runs parallel to ids: the same index in both describes one storage.
    std::vector<const char *> vaults;                         // expected; "" for none
    const char *selected;                                     // folder name, nullptr for none
    // When false, the file has to keep its bytes and its time, or stay absent if there was none.
    bool rewritten;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

// %1 takes the whole JSON value with its quotes, so that both a path and a bare null can be put
// in.
constexpr auto kTwo = R"({"lastStoragePath": %1, "storages": [
    {"id": "A", "path": "$R/a", "name": "a", "isInternal": false, "linkedVaultId": null},
    {"id": "B", "path": "$R/b", "name": "b", "isInternal": false, "linkedVaultId": "VB"}]})";
constexpr auto kLinked = R"({"lastStoragePath": "$R/a", "storages": [
    {"id": "A", "path": "$R/a", "name": "a", "isInternal": false, "linkedVaultId": "VS"}]})";
constexpr auto kLinkA = "a/.ondrel/linkage.json";

std::string withLast(const char *last) { return QString::fromLatin1(kTwo).arg(QLatin1String(last)).toStdString(); }
// These strings live at namespace scope because the table keeps just their c_str() pointers, which
// would dangle if they came from temporaries.
const std::string kTwoStale = withLast(R"("$R/gone")");
const std::string kTwoNoLast = withLast("null");
const std::string kTwoMatching = withLast(R"("$R/a")");

class RegistryLoadTest : public RegistryFixture, public ::testing::WithParamInterface<LoadCase>
{};

TEST_P(RegistryLoadTest, BuildsRegistryFromSettingsAndLinkFiles)
{
    const LoadCase &c = GetParam();
    // Storage folders come first, then link files, then settings. All of them have to be there
    // before the controller starts.
    for (const char *d : c.dirs)
        QDir().mkpath(dir(QString::fromUtf8(d)));
    for (const auto &[path, content] : c.files)
        tmp.write(QString::fromUtf8(path), content);
    if (c.settings) {
        tmp.write(u"support/ondrel/app_settings.json"_s, expand(c.settings).toUtf8());
        // With the old time, even a rewrite within the same clock tick as the test's own write is
        // noticed.
        age(settingsFile());
    }
    const Snapshot before = snapshot(settingsFile());

    start();

    // Stops the test on a wrong count, because the loop uses the index in the expected lists and
    // in the registry.
    ASSERT_EQ(state().storages.size(), qsizetype(c.ids.size()));
    for (size_t i = 0; i < c.ids.size(); ++i) {
        const StorageInfo &s = state().storages[qsizetype(i)];
        // Wrapped in QByteArray so that the characters are compared and not two pointers.
        if (QByteArray(c.ids[i]) == "*")
            EXPECT_TRUE(isUuidV4(s.id)) << s.id.toStdString();
        else
            EXPECT_EQ(s.id, QString::fromUtf8(c.ids[i]));
        EXPECT_EQ(s.linkedVaultId.value_or(QString()), QString::fromUtf8(c.vaults[i]));
        // Every reachable storage has a link file that agrees with the registry; an
        // unreachable one is neither created nor given one.
        if (std::find_if(c.dirs.begin(), c.dirs.end(),
                         [&](const char *d) { return dir(QString::fromUtf8(d)) == s.path; })
            != c.dirs.end()) {
            const auto linkage = service.readLinkage(s.path);
            ASSERT_TRUE(linkage) << s.path.toStdString();
            EXPECT_EQ(linkage->localStorageId, s.id);
            EXPECT_EQ(linkage->linkedVaultId, s.linkedVaultId);
        } else {
            // An entry outside the dirs list is a detached storage: the load keeps it in the
            // registry but must not create its folder.
            EXPECT_FALSE(QFileInfo::exists(s.path)) << s.path.toStdString();
        }
    }
    EXPECT_EQ(state().selected ? state().selected->path : QString(),
              c.selected ? dir(QString::fromUtf8(c.selected)) : QString());
    // The selection is a copy of an entry, so it has to take on changes made during the load, such
    // as an id read from the link file.
    if (state().selected)
        EXPECT_TRUE(state().storages.contains(*state().selected));

    if (c.rewritten) {
        expectSavedMatchesState();
    } else {
        EXPECT_EQ(snapshot(settingsFile()), before) << "the load must not write the settings";
        EXPECT_EQ(QFileInfo::exists(settingsFile()), c.settings != nullptr);
    }
}

// The settings are rewritten in the three cases where the saved last path matches no entry of a
// filled registry and the last entry is selected: "$R/gone" with a and b gives b. An id or vault
// taken from a link file causes no rewrite. In LinkFileWinsTrimmed "  L1 " becomes "L1" and
// replaces "A", while a blank id and the number 4 as vault leave "A" and "VS" in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryLoadTest,
    ::testing::Values(
        LoadCase{"NoSettingsFile", nullptr, {}, {}, {}, {}, nullptr, false},
        LoadCase{"StaleLastPathSelectsLast", kTwoStale.c_str(), {}, {"a", "b"}, {"A", "B"}, {"", "VB"}, "b", true},
        LoadCase{"MissingLastPathSelectsLast", kTwoNoLast.c_str(), {}, {"a", "b"}, {"A", "B"}, {"", "VB"}, "b", true},
        LoadCase{"EmptyIdGetsNewUuid",
                 R"({"lastStoragePath": "$R/a", "storages": [{"id": "", "path": "$R/a", "name": "a"}]})",
                 {},
                 {"a"},
                 {"*"},
                 {""},
                 "a",
                 false},
        LoadCase{"LinkFileWinsTrimmed",
                 kLinked,
                 {{kLinkA, R"({"local_storage_id": "  L1 ", "linked_vault_id": "\tV1\n"})"}},
                 {"a"},
                 {"L1"},
                 {"V1"},
                 "a",
                 false},
        LoadCase{"BlankLinkMembersKeepSettings",
                 kLinked,
                 {{kLinkA, R"({"local_storage_id": "  ", "linked_vault_id": 4})"}},
                 {"a"},
                 {"A"},
                 {"VS"},
                 "a",
                 false},
        LoadCase{
            "LinkFileNotAnObjectIgnored", kLinked, {{kLinkA, R"(["L1", "V1"])"}}, {"a"}, {"A"}, {"VS"}, "a", false},
        LoadCase{"LinkFileNotJsonIgnored", kLinked, {{kLinkA, "{local"}}, {"a"}, {"A"}, {"VS"}, "a", false},
        LoadCase{"DetachedDiskKeepsEntry",
                 R"({"lastStoragePath": "$R/gone", "storages": [
                     {"id": "D", "path": "$R/detached/disk", "name": "disk", "isInternal": false, "linkedVaultId": "VD"},
                     {"id": "A", "path": "$R/a", "name": "a", "isInternal": false, "linkedVaultId": null}]})",
                 {},
                 {"a"},
                 {"D", "A"},
                 {"VD", ""},
                 "a",
                 true},
        LoadCase{"DetachedSelectedDisk",
                 R"({"lastStoragePath": "$R/detached/disk", "storages": [
                     {"id": "A", "path": "$R/a", "name": "a", "isInternal": false, "linkedVaultId": null},
                     {"id": "D", "path": "$R/detached/disk", "name": "disk", "isInternal": false, "linkedVaultId": null}]})",
                 {},
                 {"a"},
                 {"A", "D"},
                 {"", ""},
                 "detached/disk",
                 false},
        LoadCase{"UnreadableSettingsLeftAlone",
                 R"({"lastStoragePath": "$R/a", "storages": {"path": "$R/a"}})",
                 {},
                 {"a"},
                 {},
                 {},
                 nullptr,
                 false}),
    [](const auto &info) { return std::string(info.param.name); });

class RegistryLoadEdgeTest : public RegistryFixture
{};

TEST_F(RegistryLoadEdgeTest, MatchingLastPathSelectsItWithoutWriting)
{
    QDir().mkpath(dir(u"a"_s));
    QDir().mkpath(dir(u"b"_s));
    tmp.write(u"support/ondrel/app_settings.json"_s, expand(QByteArray::fromStdString(kTwoMatching)).toUtf8());
    age(settingsFile());
    const Snapshot before = snapshot(settingsFile());

    start();

    ASSERT_TRUE(state().selected);
    // The first entry is selected, so a match on the path beats the fallback to the last one, and
    // the load does not move it to the end.
    EXPECT_EQ(*state().selected, state().storages.constFirst());
    EXPECT_EQ(state().selected->path, dir(u"a"_s));
    EXPECT_EQ(snapshot(settingsFile()), before);
}

// The new id is kept in the link file alone. The settings still hold an empty id, so the second
// start can get the same value just from the storage folder.
TEST_F(RegistryLoadEdgeTest, NewIdStaysStableAcrossRestartsThroughTheLinkFile)
{
    QDir().mkpath(dir(u"a"_s));
    tmp.write(u"support/ondrel/app_settings.json"_s,
              expand(R"({"lastStoragePath": "$R/a", "storages": [{"id": "", "path": "$R/a", "name": "a"}]})").toUtf8());
    start();
    // value(0) returns an empty storage if the list is empty, so a failed load ends in the
    // assertion below and not in an access out of range.
    const QString id = state().storages.value(0).id;
    ASSERT_TRUE(isUuidV4(id));
    ASSERT_EQ(savedSettings().storages.value(0).id, QString()) << "settings still hold the empty id";

    // The first controller is destroyed before the next one opens the same files.
    controller.reset();
    start();
    EXPECT_EQ(state().storages.value(0).id, id);
    EXPECT_EQ(state().selected->id, id);
}

TEST_F(RegistryLoadEdgeTest, UnreadableSettingsAreCopiedBeforeTheFirstSave)
{
    // Valid JSON, but an array where the settings need an object.
    const QByteArray garbage = "[\"not\", \"an\", \"object\"]";
    tmp.write(u"support/ondrel/app_settings.json"_s, garbage);
    QDir().mkpath(dir(u"a"_s));
    start();
    EXPECT_TRUE(state().storages.isEmpty());

    // Adding a storage triggers the first save, which has to put the old bytes aside before it
    // writes the new registry.
    run(controller->addStorage(storage(u"A"_s, u"a"_s)));
    EXPECT_EQ(tmp.read(u"support/ondrel/app_settings.json.unreadable"_s), garbage);
    expectSavedMatchesState();
}

// ---------------------------------------------------------------------------------------
// Operations on a loaded registry: a, b (b selected), every folder present.

class RegistryOpsTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        for (const QString name : {u"a"_s, u"b"_s, u"c"_s})
            QDir().mkpath(dir(name));
        // The load that follows writes a link file for both storages. Later tests depend on these
        // files, for example when "a" is added again without an id of its own.
        writeSettings({{storage(u"A"_s, u"a"_s, u"VA"_s), storage(u"B"_s, u"b"_s, u"VB"_s)}, dir(u"b"_s)});
        start();
        ASSERT_EQ(state().selected->path, dir(u"b"_s));
    }

    // Names stand for positions here, as moving a storage to the end is part of what is tested.
    QStringList order() const
    {
        QStringList names;
        for (const StorageInfo &s : state().storages)
            names << s.name;
        return names;
    }

    // Builds the exact text of a link file, with null for no vault. A file that was merely read
    // and left with padded values would not match it.
    static QByteArray linkBytes(const char *id, const char *vault)
    {
        return QByteArray("{\n  \"local_storage_id\": \"") + id + "\",\n  \"linked_vault_id\": "
               + (vault ? QByteArray("\"") + vault + "\"" : QByteArray("null")) + "\n}";
    }
};

struct AddCase
{
    const char *name;
    const char *folder;
    const char *linkFile; // content of the folder's link file before the call, nullptr: none
    // The expected names after the call, last one selected. "added" is the name passed in by the
    // test.
    QStringList order;
    const char *id;
    const char *vault;
};

void PrintTo(const AddCase &c, std::ostream *os) { *os << c.name; }

class AddStorageTest : public RegistryOpsTest, public ::testing::WithParamInterface<AddCase>
{};

TEST_P(AddStorageTest, SelectsAtTheEndAndWritesLinkFile)
{
    const AddCase &c = GetParam();
    const QString folderName = QString::fromUtf8(c.folder);
    if (c.linkFile)
        tmp.write(folderName + u"/.ondrel/linkage.json"_s, c.linkFile);
    // A copy taken before the call, since state() returns a reference to the current state.
    const StorageState previous = state();

    run(controller->addStorage(StorageInfo{u"NEW"_s, dir(folderName), u"added"_s, false, std::nullopt}));

    EXPECT_EQ(order(), c.order);
    const StorageInfo &added = state().storages.constLast();
    EXPECT_EQ(added, (StorageInfo{QString::fromUtf8(c.id), dir(folderName), u"added"_s, false,
                                  c.vault ? std::optional(QString::fromUtf8(c.vault)) : std::nullopt}));
    EXPECT_EQ(state().selected, added);
    // The file has to carry the values that were taken over, in trimmed form, even if it existed
    // before.
    EXPECT_EQ(tmp.read(folderName + u"/.ondrel/linkage.json"_s), linkBytes(c.id, c.vault));
    expectSavedMatchesState();
    // Adding and selecting are one step for listeners: a single change of state, with no stage in
    // between where the storage is present but not selected.
    ASSERT_EQ(stateChanges.size(), 1u);
    EXPECT_EQ(stateChanges[0], std::pair(state(), previous));
    ASSERT_EQ(selectionChanges.size(), 1u);
    EXPECT_EQ(selectionChanges[0], std::pair(Selection(added), previous.selected));
}

// With " OLD " and " V9 " in the folder, the values "OLD" and "V9" replace the passed id "NEW" and
// the missing vault. A path that is already registered is not listed twice: a, b becomes b, added,
// with the new name and the old id.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddStorageTest,
    ::testing::Values(AddCase{"NewFolder", "c", nullptr, {u"a"_s, u"b"_s, u"added"_s}, "NEW", nullptr},
                      AddCase{"FolderWithLinkFile",
                              "c",
                              R"({"linked_vault_id": " V9 ", "local_storage_id": " OLD "})",
                              {u"a"_s, u"b"_s, u"added"_s},
                              "OLD",
                              "V9"},
                      AddCase{"FolderWithBlankLinkFile", "c", "  \n", {u"a"_s, u"b"_s, u"added"_s}, "NEW", nullptr},
                      // "a" already has the link file the load wrote: its id and vault stay.
                      AddCase{"RegisteredPathMovesToEnd", "a", nullptr, {u"b"_s, u"added"_s}, "A", "VA"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegistryOpsTest, AFolderWithAFifoForALinkFileIsAddedWithoutWaiting)
{
    // A crafted folder: "linkage.json" is a FIFO that no one writes to.
    ASSERT_TRUE(QDir().mkpath(dir(u"c/.ondrel"_s)));
    // Opening a FIFO for reading normally waits for a writer, so reading this link file like a
    // plain one would block the call.
    ASSERT_EQ(::mkfifo(QFile::encodeName(linkFile(u"c"_s)).constData(), 0644), 0);

    run(controller->addStorage(StorageInfo{u"NEW"_s, dir(u"c"_s), u"added"_s, false, std::nullopt}));

    EXPECT_EQ(state().selected->id, u"NEW"_s);
    // The FIFO has been moved away by now, otherwise this read would block in its turn.
    EXPECT_EQ(tmp.read(u"c/.ondrel/linkage.json"_s), linkBytes("NEW", nullptr));
    EXPECT_FALSE(QFileInfo(linkFile(u"c"_s) + u".unreadable"_s).isFile()) << "the FIFO, kept aside as it was";
    EXPECT_TRUE(QFileInfo::exists(linkFile(u"c"_s) + u".unreadable"_s));
    expectSavedMatchesState();
}

TEST_F(RegistryOpsTest, SelectStorageEmitsBeforeReturningAndLeavesLinkFile)
{
    // A copy, because the call reorders the list and a reference to the first entry would then
    // show another storage.
    const StorageInfo a = state().storages.constFirst();
    // Made old so that even a rewrite with the same bytes would be noticed.
    age(linkFile(u"a"_s));
    const Snapshot link = snapshot(linkFile(u"a"_s));

    // A QCoro task begins to run when it is called and not when it is awaited, so the selection
    // can be checked before the save has finished.
    QCoro::Task<> task = controller->selectStorage(a);
    EXPECT_EQ(state().selected, a) << "the selection shows as soon as the call starts";
    run(std::move(task));

    EXPECT_EQ(order(), (QStringList{u"b"_s, u"a"_s}));
    EXPECT_EQ(savedSettings().lastStoragePath, a.path);
    expectSavedMatchesState();
    EXPECT_EQ(snapshot(linkFile(u"a"_s)), link);
    EXPECT_EQ(selectionChanges.size(), 1u);

    // Selecting the storage that is already selected and last changes nothing.
    run(controller->selectStorage(a));
    // Both counts are still those of the first call.
    EXPECT_EQ(stateChanges.size(), 1u);
    EXPECT_EQ(selectionChanges.size(), 1u);
}

struct ForgetCase
{
    const char *name;
    QStringList forget;
    const char *selectedBefore;
    QStringList remaining;
    const char *selectedAfter; // nullptr: none
};

void PrintTo(const ForgetCase &c, std::ostream *os) { *os << c.name; }

class ForgetStoragesTest : public RegistryFixture, public ::testing::WithParamInterface<ForgetCase>
{};

// Forgetting a picked storage removes just its ".ondrel" folder and leaves the music, whereas an
// internal one is deleted with its whole folder.
TEST_P(ForgetStoragesTest, DeletesMetadataAndUpdatesSelection)
{
    const ForgetCase &c = GetParam();
    const QStringList all{u"a"_s, u"i"_s, u"b"_s};
    // Writing the song also creates the storage folder, which has to exist when the load wants to
    // write the link file.
    for (const QString &name : all)
        tmp.write(name + u"/song.mp3"_s, "music");
    writeSettings({{storage(u"A"_s, u"a"_s), storage(u"I"_s, u"i"_s, std::nullopt, true), storage(u"B"_s, u"b"_s)},
                   dir(QString::fromUtf8(c.selectedBefore))});
    start();
    ASSERT_EQ(state().selected->path, dir(QString::fromUtf8(c.selectedBefore)));
    const bool selectionGoes = c.selectedAfter == nullptr;

    QSet<QString> paths;
    for (const QString &name : c.forget)
        paths << dir(name);
    // A path that is not in the registry must be passed over without an error and without touching
    // the other entries.
    paths << dir(u"never-registered"_s);
    run(controller->forgetStorages(paths));

    QStringList names;
    for (const StorageInfo &s : state().storages)
        names << s.name;
    EXPECT_EQ(names, c.remaining);
    // fromUtf8 turns the null pointer of "none" into an empty string, which matches the left side
    // when nothing is selected.
    EXPECT_EQ(state().selected ? state().selected->name : QString(), QString::fromUtf8(c.selectedAfter));
    expectSavedMatchesState();
    if (selectionGoes)
        EXPECT_TRUE(tmp.read(u"support/ondrel/app_settings.json"_s).contains("\"lastStoragePath\": null"));
    // When the selection stays, its signal must not be sent, even though the list around it has
    // changed.
    EXPECT_EQ(selectionChanges.size(), selectionGoes ? 1u : 0u);

    for (const QString &name : all) {
        const bool forgotten = c.forget.contains(name);
        const bool internal = name == u"i";
        EXPECT_EQ(tmp.exists(name + u"/.ondrel"_s), !forgotten) << name.toStdString();
        EXPECT_EQ(tmp.exists(name), !(forgotten && internal)) << name.toStdString();
        EXPECT_EQ(tmp.exists(name + u"/song.mp3"_s), !(forgotten && internal)) << name.toStdString();
    }
}

// OthersKeepSelection forgets a and i and keeps b selected. When the selected storage is
// forgotten, no other takes its place: forgetting b and i leaves a in the registry but nothing
// selected.
INSTANTIATE_TEST_SUITE_P(Cases, ForgetStoragesTest,
                         ::testing::Values(ForgetCase{"OthersKeepSelection", {u"a"_s, u"i"_s}, "b", {u"b"_s}, "b"},
                                           ForgetCase{
                                               "SelectedClearsSelection", {u"b"_s, u"i"_s}, "b", {u"a"_s}, nullptr},
                                           ForgetCase{"SelectedInternal", {u"i"_s}, "i", {u"a"_s, u"b"_s}, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LinkCase
{
    const char *name;
    const char *storageId;
    const char *vault; // nullptr: unlink
    // False just for a link to the vault that the storage already has.
    bool stateChanges;
    bool selectionChanges;
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

class VaultLinkTest : public RegistryOpsTest, public ::testing::WithParamInterface<LinkCase>
{};

// Linking changes the entry in place. The selection is a separate copy, so it has to be replaced
// by the changed entry if both have the same path.
TEST_P(VaultLinkTest, SelectionFollowsByPath)
{
    const LinkCase &c = GetParam();
    const StorageState previous = state();
    const QString id = QString::fromUtf8(c.storageId);
    const std::optional<QString> vault = c.vault ? std::optional(QString::fromUtf8(c.vault)) : std::nullopt;

    // The conditional evaluates one branch, so *vault is not touched when there is no vault.
    run(c.vault ? controller->linkStorageToVault(id, *vault) : controller->unlinkStorageFromVault(id));

    ASSERT_EQ(state().storages.size(), previous.storages.size());
    // Compared index by index, since linking must not move a storage as selecting does, and the
    // other entries have to stay equal.
    for (qsizetype i = 0; i < previous.storages.size(); ++i) {
        const StorageInfo &before = previous.storages[i];
        EXPECT_EQ(state().storages[i],
                  before.id == id ? (vault ? before.withLinkedVault(*vault) : before.withoutLinkedVault()) : before);
    }
    ASSERT_TRUE(state().selected);
    EXPECT_EQ(*state().selected, state().storages.constLast());
    EXPECT_EQ(state().selected == previous.selected, !c.selectionChanges);
    EXPECT_EQ(stateChanges.size(), c.stateChanges ? 1u : 0u);
    // The first element is looked at just when one is expected, because the list is empty
    // otherwise.
    if (c.stateChanges)
        EXPECT_EQ(stateChanges[0], std::pair(state(), previous));
    EXPECT_EQ(selectionChanges.size(), c.selectionChanges ? 1u : 0u);

    const QString folderName = id == u"A" ? u"a"_s : u"b"_s;
    // Holds for an unchanged vault too: the file then still has the text that the load wrote, "B"
    // with "VB".
    EXPECT_EQ(tmp.read(folderName + u"/.ondrel/linkage.json"_s), linkBytes(c.storageId, c.vault));
    expectSavedMatchesState();
}

// B is the selected storage, so changing its vault sends both signals. Changing A alters the list
// alone, and linking B to "VB" again sends neither.
INSTANTIATE_TEST_SUITE_P(Cases, VaultLinkTest,
                         ::testing::Values(LinkCase{"LinkSelected", "B", "V1", true, true},
                                           LinkCase{"LinkOther", "A", "V1", true, false},
                                           LinkCase{"UnlinkSelected", "B", nullptr, true, true},
                                           LinkCase{"UnlinkOther", "A", nullptr, true, false},
                                           LinkCase{"RelinkSameVault", "B", "VB", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
