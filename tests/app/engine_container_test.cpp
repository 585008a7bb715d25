#include "app/qml_app.h"
#include "app/routes.h"
#include "app_test_helpers.h"
#include "components/engine_container.h"
#include "screens/home/home_view_model.h"
#include "state/locale_controller.h"
#include "support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(OndrelPlugin)

using namespace Qt::StringLiterals;

namespace {

// One QML engine on one container, with a small document that reads the singletons and makes
// a view-model the way the screens do.
struct EngineOnContainer
{
    explicit EngineOnContainer(ondrel::state::ProviderContainer &container)
    {
        engine.addImportPath(u"qrc:/"_s);
        ondrel::components::EngineContainer::attach(engine, container);
        component = std::make_unique<QQmlComponent>(&engine);
        component->setData(R"(
import QtQml
import Ondrel
QtObject {
    readonly property string language: L10n.localeCode
    readonly property QtObject router: App.router
    readonly property HomeViewModel home: HomeViewModel {}
}
)",
                           QUrl(u"memory:/EngineOnContainer.qml"_s));
        // The module's imports may finish loading after setData returns.
        if (ondrel::test::waitUntil([this] { return !component->isLoading(); }))
            root.reset(component->create());
        errors = component->errorString();
    }

    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QObject> root;
    QString errors;
};

TEST(EngineContainerTest, EachEngineGivesItsQmlTheContainerItWasGiven)
{
    ondrel::test::TestApp first;
    ondrel::test::TestApp second;
    ondrel::test::await(first.container->read(ondrel::state::localeControllerProvider).setLocaleCode(u"ru"_s));
    ondrel::test::await(second.container->read(ondrel::state::localeControllerProvider).setLocaleCode(u"es"_s));

    // Both engines live at once, in one process.
    EngineOnContainer a(*first.container);
    EngineOnContainer b(*second.container);
    ASSERT_TRUE(a.root) << a.errors.toStdString();
    ASSERT_TRUE(b.root) << b.errors.toStdString();

    const struct
    {
        EngineOnContainer &engine;
        ondrel::test::TestApp &app;
        const char *language;
    } cases[] = {{a, first, "ru"}, {b, second, "es"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(c.engine.root->property("language").toString(), QString::fromLatin1(c.language));
        EXPECT_EQ(c.engine.root->property("router").value<QObject *>(),
                  &c.app.container->read(ondrel::app::routerProvider));
        auto *home = c.engine.root->property("home").value<ondrel::screens::HomeViewModel *>();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(&home->trackSelection(), &c.app.container->read(ondrel::state::trackSelectionProvider));
    }
}

TEST(EngineContainerTest, AttachingAgainReplacesTheEnginesContainer)
{
    ondrel::test::TestApp first;
    ondrel::test::TestApp second;
    QQmlEngine engine;
    ondrel::components::EngineContainer::attach(engine, *first.container);
    ondrel::components::EngineContainer::attach(engine, *second.container);
    EXPECT_EQ(&ondrel::components::EngineContainer::of(&engine), second.container.get());
}

} // namespace
