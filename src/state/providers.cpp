#include "providers.h"

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/folder_picker.h"
#include "platform/keychain_secure_store.h"
#include "platform/url_launcher.h"
#include "services/app_settings_store.h"
#include "services/locale_settings_store.h"
#include "services/settings_folder.h"
#include "services/storage_service.h"
#include "state/library_controller.h"
#include "state/locale_controller.h"
#include "state/playback_controller.h"
#include "state/selection_controller.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"
#include "state/storage_controller.h"

namespace ondrel::state {

const Provider<platform::AppPaths> appPathsProvider{
    "appPathsProvider", [](ProviderContainer &) { return std::make_shared<platform::SystemAppPaths>(); }};

const Provider<platform::Clock> clockProvider{
    "clockProvider", [](ProviderContainer &) { return std::make_shared<platform::SystemClock>(); }};

const Provider<platform::SecureStore> secureStoreProvider{
    "secureStoreProvider", [](ProviderContainer &) { return std::make_shared<platform::KeychainSecureStore>(); }};

const Provider<platform::FolderPicker> folderPickerProvider{
    "folderPickerProvider", [](ProviderContainer &) { return std::make_shared<platform::DialogFolderPicker>(); }};

const Provider<platform::UrlLauncher> urlLauncherProvider{
    "urlLauncherProvider", [](ProviderContainer &) { return std::make_shared<platform::DesktopUrlLauncher>(); }};

const Provider<services::SettingsFolder> settingsFolderProvider{
    "settingsFolderProvider",
    [](ProviderContainer &c) { return std::make_shared<services::SettingsFolder>(c.read(appPathsProvider)); }};

const Provider<StorageController> storageControllerProvider{
    "storageControllerProvider", [](ProviderContainer &c) {
        return std::make_shared<StorageController>(
            std::make_unique<services::AppSettingsStore>(c.read(settingsFolderProvider)),
            std::make_unique<services::StorageService>());
    }};

const Provider<LocaleController> localeControllerProvider{
    "localeControllerProvider", [](ProviderContainer &c) {
        return std::make_shared<LocaleController>(
            std::make_unique<services::LocaleSettingsStore>(c.read(settingsFolderProvider)));
    }};

const Provider<LibraryController> libraryControllerProvider{
    "libraryControllerProvider", [](ProviderContainer &c) {
        return std::make_shared<LibraryController>(c.read(storageControllerProvider), c.read(clockProvider));
    }};

const Provider<SearchQuery> searchQueryProvider{"searchQueryProvider",
                                                [](ProviderContainer &) { return std::make_shared<SearchQuery>(); }};

const Provider<SearchResultsController> searchResultsProvider{
    "searchResultsProvider", [](ProviderContainer &c) {
        return std::make_shared<SearchResultsController>(c.read(libraryControllerProvider), c.read(searchQueryProvider),
                                                         c.read(clockProvider));
    }};

const Provider<SelectionController> trackSelectionProvider{
    "trackSelectionProvider", [](ProviderContainer &) { return std::make_shared<SelectionController>(); }};

const Provider<SelectionController> playlistSelectionProvider{
    "playlistSelectionProvider", [](ProviderContainer &) { return std::make_shared<SelectionController>(); }};

const Provider<services::OndrelAudioHandler> audioHandlerProvider{
    "audioHandlerProvider", [](ProviderContainer &) -> std::shared_ptr<services::OndrelAudioHandler> {
        throw ProviderError("Audio handler must be overridden in main.");
    }};

const Provider<PlaybackController> playbackControllerProvider{
    "playbackControllerProvider", [](ProviderContainer &c) {
        services::OndrelAudioHandler &handler = c.read(audioHandlerProvider); // first: fails without main()'s handler
        return std::make_shared<PlaybackController>(c.read(libraryControllerProvider), handler);
    }};

} // namespace ondrel::state
