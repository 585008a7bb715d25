#pragma once

#include "state/provider_container.h"

namespace ondrel::platform {
class AppPaths;
class Clock;
class SecureStore;
class FolderPicker;
class DialogFolderPicker;
class UrlLauncher;
} // namespace ondrel::platform

namespace ondrel::services {
class OndrelAudioHandler;
class SettingsFolder;
class AuthRepository;
class AuthSessionStore;
class CryptoContextRepository;
class E2eeSessionStore;
class InfoRepository;
class AppEventsRepository;
class AppLifecycleEventsStore;
class SyncApiClient;
class PresignedTransfers;
class VaultRepository;
class DownloadFailureQueueStore;
struct ServiceAddress;
namespace crypto {
class E2eeCryptoService;
}
} // namespace ondrel::services

namespace ondrel::state {

class StorageController;
class LocaleController;
class SearchQuery;
class SearchResultsController;
class LibraryController;
class PlaybackController;
class SelectionController;
class AuthController;
class E2eeController;
class UpdateBannerController;
class AppLifecycleEventsController;
class VaultsController;
class LibrarySyncSide;
class SyncRetry;
class QuotaBlocks;
class OutboxPreparation;
class SyncTransfers;
class SyncController;
class DownloadOnPlay;

// Platform services. main() keeps the defaults; tests override them.
extern const Provider<platform::AppPaths> appPathsProvider;
extern const Provider<platform::Clock> clockProvider;
extern const Provider<platform::SecureStore> secureStoreProvider;
// The folder picker the screens ask: the desktop portal's dialog where one runs, else the
// application's own dialog (dialogFolderPickerProvider).
extern const Provider<platform::FolderPicker> folderPickerProvider;
// The application's own folder dialog, whose QML side lives in the main window.
extern const Provider<platform::DialogFolderPicker> dialogFolderPickerProvider;
extern const Provider<platform::UrlLauncher> urlLauncherProvider;
extern const Provider<services::SettingsFolder> settingsFolderProvider;
// The stateless encryption formats (blob files go to the system's temporary folder).
extern const Provider<services::crypto::E2eeCryptoService> e2eeCryptoServiceProvider;

// Long-lived objects of the application.
// The sync service and its web site: the build settings, or the user's "service_settings.json".
extern const Provider<services::ServiceAddress> serviceAddressProvider;
// The one client of the sync service; the login controller hands it the access token.
extern const Provider<services::SyncApiClient> syncApiClientProvider;
extern const Provider<services::AuthSessionStore> authSessionStoreProvider;
extern const Provider<services::AuthRepository> authRepositoryProvider;
// The login; starts restoring the stored login when created.
extern const Provider<AuthController> authControllerProvider;
extern const Provider<services::CryptoContextRepository> cryptoContextRepositoryProvider;
// The remembered encryption secrets, and the owner of the keys; follows the login.
extern const Provider<services::E2eeSessionStore> e2eeSessionStoreProvider;
extern const Provider<E2eeController> e2eeControllerProvider;
// The update check: once per run, as soon as the login state carries the device id.
extern const Provider<services::InfoRepository> infoRepositoryProvider;
extern const Provider<UpdateBannerController> updateBannerControllerProvider;
// The first-open report: once per installation, started when the controller is created.
extern const Provider<services::AppEventsRepository> appEventsRepositoryProvider;
extern const Provider<services::AppLifecycleEventsStore> appLifecycleEventsStoreProvider;
extern const Provider<AppLifecycleEventsController> appLifecycleEventsControllerProvider;
extern const Provider<StorageController> storageControllerProvider;
extern const Provider<LocaleController> localeControllerProvider;
extern const Provider<LibraryController> libraryControllerProvider;
// The search text, first empty, and the results of searching the library for it.
extern const Provider<SearchQuery> searchQueryProvider;
extern const Provider<SearchResultsController> searchResultsProvider;
// The home screen's track and playlist selections, first empty.
extern const Provider<SelectionController> trackSelectionProvider;
extern const Provider<SelectionController> playlistSelectionProvider;
// Must be overridden by main() with the handler the media session made; reading it
// otherwise fails with "Audio handler must be overridden in main.".
extern const Provider<services::OndrelAudioHandler> audioHandlerProvider;
// Playback commands and the view state; reads the audio handler and the library.
extern const Provider<PlaybackController> playbackControllerProvider;

// The sync engine. Pre-signed blob transfers and the vault requests of the service.
extern const Provider<services::PresignedTransfers> presignedTransfersProvider;
extern const Provider<services::VaultRepository> vaultRepositoryProvider;
// The contents whose download answered 404, until reported ("download_failures.json").
extern const Provider<services::DownloadFailureQueueStore> downloadFailureQueueStoreProvider;
// The account's vault list; follows the login.
extern const Provider<VaultsController> vaultsControllerProvider;
// The library operations of the sync engine on the selected storage's database.
extern const Provider<LibrarySyncSide> librarySyncSideProvider;
extern const Provider<SyncRetry> syncRetryProvider;
extern const Provider<QuotaBlocks> quotaBlocksProvider;
extern const Provider<OutboxPreparation> outboxPreparationProvider;
extern const Provider<SyncTransfers> syncTransfersProvider;
// The sync round; starts its 20-second timer and listens to the login and the selected
// storage when created.
extern const Provider<SyncController> syncControllerProvider;
// Download on play: the playback controller reads it when a played track has no file here.
extern const Provider<DownloadOnPlay> downloadOnPlayProvider;

} // namespace ondrel::state
