#include "app/routes.h"
#include "app_test_helpers.h"
#include "screens/storage_picker_view_model.h"
#include "services/library/storage_service.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::screens::StoragePickerViewModel;

namespace {

class StoragePickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storages = &app.container->read(ondrel::state::storageControllerProvider);
        router = &app.container->read(ondrel::app::routerProvider);
        ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages->state().isLoading; }));
        vm = std::make_unique<StoragePickerViewModel>(*storages, *router, *app.picker);
        tester = std::make_unique<QAbstractItemModelTester>(vm->storages(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    QString folder(const QString &name)
    {
        const QString path = app.home.file(u"music/"_s + name);
        QDir().mkpath(path);
        return path;
    }

    QString addViaPicker(const QString &path)
    {
        app.picker->push(path);
        ondrel::test::await(vm->addFolderAsync());
        return path;
    }

    QStringList names() const
    {
        QStringList list;
        for (const auto &s : storages->state().storages)
            list << s.name;
        return list;
    }

    ondrel::test::TestApp app;
    ondrel::state::StorageController *storages = nullptr;
    ondrel::app::Router *router = nullptr;
    std::unique_ptr<StoragePickerViewModel> vm;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(StoragePickerTest, AddFolderRegistersSelectsAndGoesHome)
{
    EXPECT_TRUE(vm->isEmpty());
    const QString rock = addViaPicker(folder(u"Rock"_s));
    EXPECT_EQ(names(), QStringList{u"Rock"_s});
    ASSERT_TRUE(storages->state().selected);
    EXPECT_EQ(storages->state().selected->path, rock);
    EXPECT_TRUE(QFileInfo(rock + u"/.ondrel/db"_s).isDir());
    EXPECT_TRUE(QFileInfo(rock + u"/.ondrel/linkage.json"_s).isFile());
    EXPECT_EQ(router->location(), u"/home");
    EXPECT_FALSE(vm->isEmpty());

    // Adding an already registered folder moves it to the end and selects it.
    router->go(u"/storage?manage=1"_s);
    addViaPicker(folder(u"Jazz"_s));
    // The dialog opens where the folder chosen last lies.
    EXPECT_EQ(app.picker->lastStartCandidates().value(0), QDir::cleanPath(app.home.file(u"music"_s)));
    const QString firstId = storages->state().storages.first().id;
    addViaPicker(rock);
    EXPECT_EQ(names(), (QStringList{u"Jazz"_s, u"Rock"_s}));
    EXPECT_EQ(storages->state().selected->path, rock);
    EXPECT_EQ(storages->state().storages.last().id, firstId) << "the folder keeps the id of its link file";
}

TEST_F(StoragePickerTest, AddFolderRefusals)
{
    QSignalSpy notices(vm.get(), &StoragePickerViewModel::notice);

    app.picker->push(std::nullopt); // cancelled
    ondrel::test::await(vm->addFolderAsync());
    EXPECT_EQ(notices.count(), 0);

    app.picker->push(u"content://com.android.externalstorage/tree/primary%3AMusic"_s);
    ondrel::test::await(vm->addFolderAsync());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.takeFirst().at(0).toString(), u"storagePickInternalFolder");

    // A folder whose metadata folder cannot be created (its parent is a file; this holds
    // even for root, unlike a read-only permission).
    app.home.write(u"music/not-a-folder"_s, "x");
    app.picker->push(app.home.file(u"music/not-a-folder/Album"_s));
    ondrel::test::await(vm->addFolderAsync());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.takeFirst().at(0).toString(), u"storageCannotCreateMetaFolder");

    EXPECT_TRUE(storages->state().storages.isEmpty());
    EXPECT_EQ(router->location(), u"/storage");
}

TEST_F(StoragePickerTest, LongPressSelectionAndForget)
{
    const QString a = addViaPicker(folder(u"A"_s));
    const QString b = addViaPicker(folder(u"B"_s));
    const QString c = addViaPicker(folder(u"C"_s));
    const QString d = addViaPicker(folder(u"D"_s));
    app.home.write(u"music/A/song.mp3"_s, "audio");
    router->go(u"/storage?manage=1"_s);

    // Long press then tap on the same row: selection mode ends with nothing marked.
    vm->longPressRow(0);
    EXPECT_TRUE(vm->selectionMode());
    vm->tapRow(0);
    EXPECT_FALSE(vm->selectionMode());
    EXPECT_TRUE(vm->selectedPaths().isEmpty());

    // Long press, two more taps, forget: three storages go at once.
    vm->longPressRow(0);
    vm->longPressRow(0); // a long press never unmarks
    vm->tapRow(1);
    vm->tapRow(3);
    EXPECT_EQ(vm->selectedPaths(), (QSet<QString>{a, b, d}));
    EXPECT_TRUE(
        vm->storages()->data(vm->storages()->index(1), int(ondrel::screens::StorageListModel::Role::Marked)).toBool());
    EXPECT_EQ(router->location(), u"/storage?manage=1") << "taps in selection mode do not navigate";

    ondrel::test::await(vm->forgetSelectedAsync());
    EXPECT_FALSE(vm->selectionMode());
    EXPECT_EQ(names(), QStringList{u"C"_s});
    EXPECT_FALSE(QFileInfo::exists(a + u"/.ondrel"_s));
    EXPECT_FALSE(QFileInfo::exists(d + u"/.ondrel"_s));
    EXPECT_TRUE(QFileInfo::exists(a + u"/song.mp3"_s)) << "music files stay";
    EXPECT_TRUE(QFileInfo::exists(c + u"/.ondrel"_s));
    EXPECT_FALSE(storages->state().selected) << "D was selected and is forgotten";
    EXPECT_EQ(router->location(), u"/storage?manage=1");

    // A tap outside selection mode opens the storage.
    vm->tapRow(0);
    ASSERT_TRUE(storages->state().selected);
    EXPECT_EQ(storages->state().selected->path, c);
    EXPECT_EQ(router->location(), u"/home");
}

} // namespace
