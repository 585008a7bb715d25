/*
 * Checks that a storage added right after the controller is built ends up beside the two already
 * in the settings file. The settings are written under a temporary home before the controller
 * exists, so they are there whenever it reads them. The result is then checked twice, in the
 * controller's state and in the file on disk.
 */
#include "platform/app_paths.h"
#include "services/settings/app_settings_store.h"
#include "services/settings/settings_folder.h"
#include "services/library/storage_service.h"
#include "state/storage_controller.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A folder added while the saved registry is still being read must neither be dropped by the
// load nor be saved over the storages the load has not read yet.
TEST(StorageControllerEarlyChange, AddBeforeTheLoadKeepsEveryStorage)
{
    ondrel::test::TempDir home;
    ondrel::platform::FixedAppPaths paths(home.file(u"support"_s), home.file(u"tmp"_s));
    ondrel::services::SettingsFolder folder(paths);
    QStringList saved;
    for (const QString &name : {u"a"_s, u"b"_s}) {
        saved << home.file(u"music/"_s + name);
        QDir().mkpath(saved.last());
    }
    // The two-argument arg() fills both places of %1 in one pass, so storage a is also the last
    // selected path.
    home.write(u"support/ondrel/app_settings.json"_s, QStringLiteral(R"({"lastStoragePath": "%1", "storages": [
                   {"id": "id-a", "path": "%1", "name": "a", "isInternal": false, "linkedVaultId": null},
                   {"id": "id-b", "path": "%2", "name": "b", "isInternal": false, "linkedVaultId": null}]})")
                                                          .arg(saved[0], saved[1])
                                                          .toUtf8());

    ondrel::state::StorageController controller(std::make_unique<ondrel::services::AppSettingsStore>(folder),
                                                std::make_unique<ondrel::services::StorageService>());
    const QString added = home.file(u"music/c"_s);
    QDir().mkpath(added);
    // Nothing is awaited between building the controller and this call, which is what makes the
    // change early.
    ondrel::test::await(controller.addStorage({u"id-c"_s, added, u"c"_s, false, std::nullopt}));

    QStringList names;
    for (const auto &s : controller.state().storages)
        names << s.name;
    EXPECT_EQ(names, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // ASSERT ends the test here if nothing is selected, before the next line dereferences it.
    ASSERT_TRUE(controller.state().selected);
    EXPECT_EQ(controller.state().selected->path, added);
    // A second store reads the folder afresh, so this tests what was saved, not what the
    // controller remembers.
    const auto onDisk = ondrel::services::AppSettingsStore(folder).load();
    EXPECT_EQ(onDisk.storages.size(), 3);
    EXPECT_EQ(onDisk.lastStoragePath, added);
}
