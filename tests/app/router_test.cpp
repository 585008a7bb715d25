#include "app/routes.h"
#include "app_test_helpers.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::app::Router;
using ondrel::app::routerProvider;
using ondrel::state::storageControllerProvider;

namespace {

struct RedirectCase
{
    bool selected;
    QString location;
    std::optional<QString> expected;
};

TEST(RouterRedirect, Table)
{
    const std::vector<RedirectCase> cases{
        {true, u"/storage"_s, u"/home"_s},          {true, u"/storage?manage=1"_s, std::nullopt},
        {true, u"/storage?manage=0"_s, u"/home"_s}, {true, u"/home"_s, std::nullopt},
        {true, u"/sync"_s, std::nullopt},           {true, u"/auth"_s, std::nullopt},
        {false, u"/storage"_s, std::nullopt},       {false, u"/storage?manage=1"_s, std::nullopt},
        {false, u"/auth"_s, std::nullopt},          {false, u"/sync"_s, std::nullopt},
        {false, u"/home"_s, u"/storage"_s},         {false, u"/home?x=1"_s, u"/storage"_s},
    };
    for (const RedirectCase &c : cases)
        EXPECT_EQ(Router::redirect(c.location, c.selected), c.expected)
            << c.location.toStdString() << " selected=" << c.selected;
}

QByteArray twoStorages(const QString &a, const QString &b, const QString &last)
{
    return QStringLiteral(R"({"lastStoragePath": "%3", "storages": [
        {"id": "", "path": "%1", "name": "A", "isInternal": false, "linkedVaultId": null},
        {"id": "", "path": "%2", "name": "B", "isInternal": false, "linkedVaultId": null}]})")
        .arg(a, b, last)
        .toUtf8();
}

TEST(Router, ColdStartWithSavedSelectionMovesFromPickerToHome)
{
    ondrel::test::TestApp app;
    const QString a = app.home.file(u"music/a"_s), b = app.home.file(u"music/b"_s);
    QDir().mkpath(a);
    QDir().mkpath(b);
    app.home.write(u"support/ondrel/app_settings.json"_s, twoStorages(a, b, u"/gone"_s));

    auto &router = app.container->read(routerProvider);
    auto &storages = app.container->read(storageControllerProvider);
    EXPECT_EQ(router.location(), u"/storage") << "the registry is still loading when the router is made";
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages.state().isLoading; }));
    EXPECT_EQ(router.location(), u"/home");
    ASSERT_TRUE(storages.state().selected);
    EXPECT_EQ(storages.state().selected->path, b);

    // The picker is reachable in manage mode only, and /sync with a selection too.
    router.go(u"/storage"_s);
    EXPECT_EQ(router.location(), u"/home");
    router.go(u"/storage?manage=1"_s);
    EXPECT_EQ(router.location(), u"/storage?manage=1");
    router.go(u"/home"_s);
    router.push(u"/sync"_s);
    EXPECT_EQ(router.locations(), (QStringList{u"/home"_s, u"/sync"_s}));
    router.back();
    EXPECT_EQ(router.locations(), QStringList{u"/home"_s});

    // Forgetting the selected storage sends the user back to the picker.
    ondrel::test::await(storages.forgetStorages({b}));
    EXPECT_FALSE(storages.state().selected);
    EXPECT_EQ(router.location(), u"/storage");
}

TEST(Router, WithoutSelectionOnlyPickerAndSettingsAreReachable)
{
    ondrel::test::TestApp app;
    auto &router = app.container->read(routerProvider);
    auto &storages = app.container->read(storageControllerProvider);
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return !storages.state().isLoading; }));
    EXPECT_EQ(router.location(), u"/storage");
    router.go(u"/home"_s);
    EXPECT_EQ(router.location(), u"/storage");
    router.push(u"/auth"_s);
    EXPECT_EQ(router.locations(), (QStringList{u"/storage"_s, u"/auth"_s}));
    router.go(u"/sync"_s);
    EXPECT_EQ(router.locations(), QStringList{u"/sync"_s});
    router.go(u"/nowhere"_s);
    EXPECT_EQ(router.location(), u"/sync") << "an unknown location is ignored";
}

} // namespace
