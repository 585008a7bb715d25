// The folder dialog's rules without a window: which folder OPEN takes after entering,
// selecting, typing a path and going up; the listings and places it reads on workers.
#include "l10n/app_localizations.h"
#include "platform/folder_listing.h"
#include "screens/folder_browser_view_model.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::FolderEntry;
using ondrel::screens::FolderBrowserViewModel;

namespace {

// A user's folders: root/Music/{Broken, Jazz/Live, Rock}, root/Other and a hidden folder.
class FolderBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *f : {"Music/Broken", "Music/Jazz/Live", "Music/Rock", "Music/.ondrel", "Other"})
            ASSERT_TRUE(QDir().mkpath(dir.file(QString::fromLatin1(f))));
        tester = std::make_unique<QAbstractItemModelTester>(vm.folders(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    QString abs(const QString &relative) const
    {
        return QDir::toNativeSeparators(relative.isEmpty() ? dir.path() : dir.file(relative));
    }

    int rowOf(const QString &name)
    {
        const auto &entries = vm.folders()->entries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).name == name)
                return i;
        ADD_FAILURE() << "no row " << qPrintable(name);
        return -1;
    }

    void settle() { ondrel::test::await(vm.settled()); }

    QStringList names()
    {
        QStringList list;
        for (const FolderEntry &e : vm.folders()->entries())
            list << e.name;
        return list;
    }

    ondrel::test::TempDir dir;
    FolderBrowserViewModel vm;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// One user action: "start X", "enter NAME", "select NAME", "clear", "up", "type TEXT".
struct Step
{
    const char *action;
    const char *argument;
};

struct RuleCase
{
    const char *name;
    std::vector<Step> steps;
    const char *current; // relative to the test folder
    const char *chosen;  // what OPEN takes
};

TEST_F(FolderBrowserTest, OpenTakesTheSelectedSubfolderElseTheFolderEntered)
{
    const std::vector<RuleCase> cases{
        {"enter, then open: the folder entered, not its first subfolder",
         {{"start", ""}, {"enter", "Music"}},
         "Music",
         "Music"},
        {"select, then open", {{"start", ""}, {"enter", "Music"}, {"select", "Jazz"}}, "Music", "Music/Jazz"},
        {"a selection is the last one made",
         {{"start", "Music"}, {"select", "Rock"}, {"select", "Jazz"}},
         "Music",
         "Music/Jazz"},
        {"selecting again clears the selection",
         {{"start", "Music"}, {"select", "Rock"}, {"clear", ""}},
         "Music",
         "Music"},
        {"a selection made before entering is gone",
         {{"start", ""}, {"select", "Music"}, {"enter", "Music"}},
         "Music",
         "Music"},
        {"the path field enters the folder typed",
         {{"start", ""}, {"type", "@/Music/Jazz"}},
         "Music/Jazz",
         "Music/Jazz"},
        {"a relative path is taken from the current folder",
         {{"start", "Music"}, {"select", "Rock"}, {"type", "Jazz/Live"}},
         "Music/Jazz/Live",
         "Music/Jazz/Live"},
        {"a path that is no folder changes nothing",
         {{"start", "Music"}, {"select", "Rock"}, {"type", "@/Music/Pop"}},
         "Music",
         "Music/Rock"},
        {"up takes the parent", {{"start", "Music/Jazz"}, {"up", ""}}, "Music", "Music"},
        {"up clears the selection", {{"start", "Music/Jazz"}, {"select", "Live"}, {"up", ""}}, "Music", "Music"},
        {"up, then select", {{"start", "Music/Jazz"}, {"up", ""}, {"select", "Broken"}}, "Music", "Music/Broken"},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step &step : c.steps) {
            const QString action = QString::fromLatin1(step.action);
            QString argument = QString::fromUtf8(step.argument);
            if (argument.startsWith(u'@'))
                argument = dir.path() + argument.mid(1);
            if (action == u"start")
                vm.start({abs(argument)});
            else if (action == u"enter")
                vm.enterRow(rowOf(argument));
            else if (action == u"select")
                vm.selectRow(rowOf(argument));
            else if (action == u"clear")
                vm.selectRow(-1);
            else if (action == u"up")
                vm.goUp();
            else if (action == u"type")
                vm.enterTypedPath(argument);
            settle();
        }
        EXPECT_EQ(vm.currentPath(), abs(QString::fromLatin1(c.current)));
        EXPECT_EQ(vm.chosenPath(), abs(QString::fromLatin1(c.chosen)));
        EXPECT_EQ(vm.accept(), vm.chosenPath());
    }
}

TEST_F(FolderBrowserTest, AFolderEnteredCountsBeforeItsListIsRead)
{
    vm.start({abs(u""_s)});
    settle();
    vm.selectRow(rowOf(u"Other"_s));
    vm.enterRow(rowOf(u"Music"_s));
    // Whether or not its listing is still on the worker, the folder entered is what OPEN
    // takes at once.
    EXPECT_EQ(vm.currentPath(), abs(u"Music"_s));
    EXPECT_EQ(vm.chosenPath(), abs(u"Music"_s));
    settle();
    EXPECT_EQ(names(), (QStringList{u"Broken"_s, u"Jazz"_s, u"Rock"_s})) << "hidden folders are not listed";
    EXPECT_EQ(vm.selectedRow(), -1);
    EXPECT_EQ(vm.errorKey(), QString());
}

TEST_F(FolderBrowserTest, ErrorsOfThePathFieldAndStartFallbacks)
{
    // The first start candidate that exists is the one shown.
    vm.start({abs(u"gone"_s), abs(u"Music/Jazz"_s)});
    settle();
    EXPECT_EQ(vm.currentPath(), abs(u"Music/Jazz"_s));
    EXPECT_TRUE(vm.canGoUp());

    dir.write(u"Music/notes.txt"_s, "x");
    vm.enterTypedPath(dir.file(u"Music/notes.txt"_s));
    settle();
    EXPECT_EQ(vm.errorKey(), u"folderDialogNoSuchFolder");
    EXPECT_EQ(vm.currentPath(), abs(u"Music/Jazz"_s));
    vm.enterTypedPath(u"  "_s); // blank: nothing happens
    settle();
    EXPECT_EQ(vm.errorKey(), u"folderDialogNoSuchFolder");
    vm.goUp();
    settle();
    EXPECT_EQ(vm.errorKey(), QString()) << "a folder entered clears the error";
    EXPECT_EQ(vm.currentPath(), abs(u"Music"_s));

    vm.start({u"/"_s});
    settle();
    EXPECT_FALSE(vm.canGoUp());
}

TEST(FolderBrowserRules, TypedPathResolution)
{
    const QString home = QDir::homePath();
    const struct
    {
        QString typed;
        QString expected;
    } cases[] = {
        {u"/srv/music/"_s, u"/srv/music"_s},
        {u"  /srv/music/../audio "_s, u"/srv/audio"_s},
        {u"Jazz"_s, u"/data/Music/Jazz"_s},
        {u"../Other"_s, u"/data/Other"_s},
        {u"~"_s, home},
        {u"~/Music"_s, home + u"/Music"_s},
        {u""_s, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderBrowserViewModel::resolveTypedPath(c.typed, u"/data/Music"_s), c.expected)
            << qPrintable(c.typed);
}

TEST(FolderBrowserRules, StartCandidates)
{
    const QString music = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    const QString home = QDir::cleanPath(QDir::homePath());
    QStringList usual{music, home};
    usual.removeDuplicates();
    EXPECT_EQ(ondrel::platform::folderPickerStartCandidates({}), usual);
    EXPECT_EQ(ondrel::platform::folderPickerStartCandidates(u"/srv/library/Jazz"_s),
              QStringList{u"/srv/library"_s} + usual);
    EXPECT_EQ(ondrel::platform::folderPickerStartCandidates(u"content://tree/primary"_s), usual);
}

// The dialog shows errors and place names by message key: each one it can name exists.
TEST(FolderBrowserRules, MessageKeysItNamesExist)
{
    const QStringList keys = ondrel::l10n::AppLocalizations::plainKeys();
    for (const char *key : {"folderDialogNoSuchFolder", "folderDialogCannotRead"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    ondrel::screens::FolderEntryListModel model;
    model.setEntries({{u"a"_s, u"/a"_s, FolderEntry::Kind::Home},
                      {u"b"_s, u"/b"_s, FolderEntry::Kind::Music},
                      {u"c"_s, u"/"_s, FolderEntry::Kind::Root},
                      {u"d"_s, u"/media/d"_s, FolderEntry::Kind::Drive}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int labelKey = int(ondrel::screens::FolderEntryListModel::Role::LabelKey);
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(keys.contains(model.data(model.index(row), labelKey).toString())) << row;
    EXPECT_EQ(model.data(model.index(3), labelKey).toString(), QString()) << "a drive shows its own name";
}

TEST(FolderListing, SubfoldersInTheUsersOrder)
{
    ondrel::test::TempDir dir;
    for (const char *f : {"Disc 10", "disc 2", "Disc 1", "Ёлка", "Alpha", ".hidden"})
        QDir().mkpath(dir.file(QString::fromUtf8(f)));
    dir.write(u"track.mp3"_s, "x");
    const ondrel::platform::FolderListing listing = ondrel::platform::listSubfolders(dir.path() + u"/"_s);
    EXPECT_TRUE(listing.isFolder);
    EXPECT_TRUE(listing.readable);
    EXPECT_EQ(listing.path, QDir::cleanPath(dir.path()));
    QStringList names;
    for (const FolderEntry &e : listing.subfolders) {
        names << e.name;
        EXPECT_EQ(e.path, dir.file(e.name));
        EXPECT_EQ(e.kind, FolderEntry::Kind::Folder);
    }
    EXPECT_EQ(names, (QStringList{u"Alpha"_s, u"Disc 1"_s, u"disc 2"_s, u"Disc 10"_s, u"Ёлка"_s}));

    EXPECT_FALSE(ondrel::platform::listSubfolders(dir.file(u"track.mp3"_s)).isFolder);
    EXPECT_FALSE(ondrel::platform::listSubfolders(u"relative/path"_s).isFolder);
}

TEST(FolderListing, UsualPlacesStartWithHome)
{
    const QList<FolderEntry> places = ondrel::platform::usualPlaces();
    ASSERT_FALSE(places.isEmpty());
    EXPECT_EQ(places.first().kind, FolderEntry::Kind::Home);
    EXPECT_EQ(places.first().path, QDir::cleanPath(QDir::homePath()));
    for (const FolderEntry &p : places)
        EXPECT_TRUE(QDir(p.path).exists()) << qPrintable(p.path);
}

} // namespace
