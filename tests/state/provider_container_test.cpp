/*
 * Exercises a container that makes shared objects on first read, lets factories read what they
 * depend on, and destroys the objects in reverse order. Small nodes write their construction and
 * destruction to a global log, which the fixture clears before each test, so order and lifetime
 * can be compared as lists. Overrides have to be set before the first read of their provider. The
 * last two tests use the application's own providers: one omits the required audio handler, and
 * the other replaces the paths with a temporary folder.
 */
#include "platform/app_paths.h"
#include "services/audio/ondrel_audio_handler.h"
#include "state/provider_container.h"
#include "state/playback_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "support/temp_dir.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using ondrel::state::Provider;
using ondrel::state::ProviderContainer;
using ondrel::state::ProviderError;

namespace {

// Records construction ("+name") and destruction ("-name").
std::vector<std::string> g_log;

// A node does not own its dependency. It keeps a plain pointer, which stays valid because the
// container destroys dependants before what they depend on.
struct Node
{
    explicit Node(std::string n, Node *d = nullptr) : name(std::move(n)), dep(d) { g_log.push_back("+" + name); }
    ~Node() { g_log.push_back("-" + name); }
    std::string name;
    Node *dep;
};

// The two cycle factories name each other, so one of them needs a declaration before its
// definition. The extern keyword makes these lines declarations, since a const object would
// otherwise need its initialiser here.
extern const Provider<Node> leafProvider;
extern const Provider<Node> midProvider;
extern const Provider<Node> topProvider;
extern const Provider<Node> cycleAProvider;
extern const Provider<Node> cycleBProvider;

const Provider<Node> leafProvider{"leaf", [](ProviderContainer &) { return std::make_shared<Node>("leaf"); }};
const Provider<Node> midProvider{
    "mid", [](ProviderContainer &c) { return std::make_shared<Node>("mid", &c.read(leafProvider)); }};
// The second read finds the leaf already made by the factory of mid, so it adds nothing to the
// creation order.
const Provider<Node> topProvider{"top", [](ProviderContainer &c) {
                                     Node &mid = c.read(midProvider);
                                     c.read(leafProvider);
                                     return std::make_shared<Node>("top", &mid);
                                 }};
const Provider<Node> cycleAProvider{
    "cycleA", [](ProviderContainer &c) { return std::make_shared<Node>("cycleA", &c.read(cycleBProvider)); }};
const Provider<Node> cycleBProvider{
    "cycleB", [](ProviderContainer &c) { return std::make_shared<Node>("cycleB", &c.read(cycleAProvider)); }};

class ProviderContainerTest : public ::testing::Test
{
protected:
    // The log is global and outlives a test, so entries of an earlier test would spoil the
    // comparison.
    void SetUp() override { g_log.clear(); }
};

TEST_F(ProviderContainerTest, CreatesLazilyDependenciesFirstAndDestroysInReverse)
{
    {
        ProviderContainer container;
        EXPECT_FALSE(container.isCreated(leafProvider));
        EXPECT_TRUE(g_log.empty());

        // Reading top alone makes all three nodes. An object is listed once its factory has
        // finished, so the order is leaf, mid, top although top was asked for first.
        Node &top = container.read(topProvider);
        EXPECT_EQ(container.creationOrder(), (QStringList{u"leaf"_s, u"mid"_s, u"top"_s}));
        EXPECT_EQ(top.dep, &container.read(midProvider));
        EXPECT_EQ(top.dep->dep, &container.read(leafProvider));
        // A second read returns the same object and does not run the factory again.
        EXPECT_EQ(&container.read(topProvider), &top);
        EXPECT_TRUE(container.isCreated(leafProvider));
    }
    // The block above has ended, so the container is gone and its destructions are in the log.
    EXPECT_EQ(g_log, (std::vector<std::string>{"+leaf", "+mid", "+top", "-top", "-mid", "-leaf"}));
}

TEST_F(ProviderContainerTest, OverridesApplyBeforeFirstReadOnly)
{
    // Declared outside the block so that it outlives the container that borrows it. Its own
    // "-outside" entry comes after the log has been compared.
    Node outside("outside");
    {
        ProviderContainer container;
        // The factory reads the leaf although the leaf is overridden afterwards. That works
        // because a factory runs at the first read and not when it is registered.
        container.overrideWithFactory(
            midProvider, [](ProviderContainer &c) { return std::make_shared<Node>("fakeMid", &c.read(leafProvider)); });
        container.overrideWithValue(leafProvider, outside);

        Node &top = container.read(topProvider);
        EXPECT_EQ(top.dep->name, "fakeMid");
        EXPECT_EQ(top.dep->dep, &outside);
        // The list holds provider names, so it shows "mid" and not "fakeMid". A lent value is
        // listed as well.
        EXPECT_EQ(container.creationOrder(), (QStringList{u"leaf"_s, u"mid"_s, u"top"_s}));

        // Others may already hold a reference to the created object, so a late override is refused
        // and the next read still returns the same one.
        EXPECT_THROW(container.overrideWithValue(topProvider, outside), ProviderError);
        EXPECT_THROW(container.overrideWithFactory(midProvider,
                                                   [](ProviderContainer &) { return std::make_shared<Node>("late"); }),
                     ProviderError);
        EXPECT_EQ(&container.read(topProvider), &top);
    }
    // The container never destroys a value it was lent.
    EXPECT_EQ(g_log, (std::vector<std::string>{"+outside", "+fakeMid", "+top", "-top", "-fakeMid"}));
}

TEST_F(ProviderContainerTest, CycleThrowsAndLeavesContainerUsable)
{
    ProviderContainer container;
    // The factory of A reads B, whose factory reads A while A is still being made. The error
    // leaves both factories before a node is constructed, hence the empty log.
    EXPECT_THROW(container.read(cycleAProvider), ProviderError);
    EXPECT_TRUE(container.creationOrder().isEmpty());
    EXPECT_TRUE(g_log.empty());

    // Breaking the cycle with an override lets both be made.
    container.overrideWithFactory(cycleBProvider, [](ProviderContainer &) { return std::make_shared<Node>("cycleB"); });
    // This read succeeds after the earlier failure, so A is no longer marked as being made.
    EXPECT_EQ(container.read(cycleAProvider).dep->name, "cycleB");
}

// The audio handler comes from main: reading it, or anything built on it, without that
// override fails with one message and leaves nothing half-built.
TEST_F(ProviderContainerTest, TheAudioHandlerAndWhatNeedsItMustBeOverridden)
{
    const auto readHandler = [](ProviderContainer &c) { c.read(ondrel::state::audioHandlerProvider); };
    const auto readPlayback = [](ProviderContainer &c) { c.read(ondrel::state::playbackControllerProvider); };
    const std::vector<std::pair<const char *, std::function<void(ProviderContainer &)>>> reads{
        {"the handler", readHandler}, {"the playback controller", readPlayback}};
    for (const auto &[what, read] : reads) {
        SCOPED_TRACE(what);
        // A fresh container for each read, so the first failure cannot affect the second.
        ProviderContainer container;
        try {
            read(container);
            ADD_FAILURE() << "no error";
        } catch (const std::exception &e) {
            // The playback controller fails inside a nested read, and the message of the inner
            // error has to be found in what reaches the caller.
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Audio handler must be overridden in main."));
        }
        EXPECT_FALSE(container.isCreated(ondrel::state::audioHandlerProvider));
        EXPECT_FALSE(container.isCreated(ondrel::state::playbackControllerProvider));
    }
}

TEST_F(ProviderContainerTest, StorageControllerIsBuiltOnTheOverriddenPaths)
{
    // The folder and the paths are declared before the container and so are destroyed after it,
    // when nothing built on them is left.
    ondrel::test::TempDir tmp;
    ondrel::platform::FixedAppPaths paths(tmp.file(u"support"_s), tmp.file(u"tmp"_s));
    tmp.write(u"support/ondrel/app_settings.json"_s,
              R"({"lastStoragePath": null, "storages": [{"id": "S", "path": "/nonexistent/x", "name": "x"}]})");
    ProviderContainer container;
    // The type argument names the interface, so that the FixedAppPaths object is lent as its base
    // type.
    container.overrideWithValue<ondrel::platform::AppPaths>(ondrel::state::appPathsProvider, paths);

    auto &controller = container.read(ondrel::state::storageControllerProvider);
    EXPECT_EQ(container.creationOrder(),
              (QStringList{u"appPathsProvider"_s, u"settingsFolderProvider"_s, u"storageControllerProvider"_s}));
    // The registry is loaded asynchronously after the controller is made, so the state is looked
    // at once loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&controller] { return !controller.state().isLoading; }, 5000));
    ASSERT_EQ(controller.state().storages.size(), 1);
    // No last path is saved, so the last entry is selected, here the sole one, although its folder
    // does not exist.
    EXPECT_EQ(controller.state().selected->id, u"S"_s);
}

} // namespace
