#pragma once

#include "platform/app_paths.h"
#include "platform/folder_picker.h"
#include "platform/memory_secure_store.h"
#include "services/sync/service_address.h"
#include "state/auth_controller.h"
#include "state/provider_container.h"
#include "state/providers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <memory>

namespace ondrel::test {

// A container whose per-user folder is a private temporary folder and whose folder picker
// answers from a script.
struct TestApp
{
    TempDir home;
    std::unique_ptr<state::ProviderContainer> container = std::make_unique<state::ProviderContainer>();
    std::shared_ptr<platform::ScriptedFolderPicker> picker = std::make_shared<platform::ScriptedFolderPicker>();

    TestApp()
    {
        const QString support = home.file(QStringLiteral("support"));
        const QString temp = home.file(QStringLiteral("tmp"));
        container->overrideWithFactory(state::appPathsProvider, [support, temp](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(support, temp);
        });
        container->overrideWithFactory(state::folderPickerProvider,
                                       [p = picker](state::ProviderContainer &) { return p; });
        // Nothing reaches the network or the user's keyring: the service is a closed port on
        // this computer and secrets stay in memory. Tests that need them override these again.
        container->overrideWithFactory(state::serviceAddressProvider, [](state::ProviderContainer &) {
            const QUrl closed(QStringLiteral("http://127.0.0.1:9"));
            return std::make_shared<services::ServiceAddress>(services::ServiceAddress{closed, closed});
        });
        container->overrideWithFactory(state::secureStoreProvider, [](state::ProviderContainer &) {
            return std::make_shared<platform::MemorySecureStore>();
        });
    }

    // A login being restored from the (memory) secure store when the test ends is let finish while
    // its objects live: its steps would otherwise resume in a later test, on destroyed objects.
    ~TestApp()
    {
        if (container->isCreated(state::authControllerProvider)) {
            const state::AuthController &auth = container->read(state::authControllerProvider);
            waitUntil([&auth] { return auth.state().status != state::AuthStatus::loading; });
        }
    }

    QString settingsFile(const QString &name) const { return home.file(QStringLiteral("support/ondrel/") + name); }
};

} // namespace ondrel::test
