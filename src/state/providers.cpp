/*
 * Defines the application's object graph as constants, each pairing a name with a factory. Nothing
 * is built when the constants are initialised; a factory runs when its entry is first read and
 * pulls in its dependencies through the container. An entry may therefore read one defined further
 * down, as long as the reads form no cycle. Objects mostly hold references to each other, which
 * stay valid because the container destroys a reader before what it read. Several factories read
 * into locals first, since C++ leaves the evaluation order of function arguments open and the
 * creation order would otherwise vary.
 */
#include "providers.h"

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/folder_picker.h"
#include "platform/portal_folder_picker.h"
#include "l10n/app_localizations.h"
#include "platform/keychain_secure_store.h"
#include "platform/url_launcher.h"
#include "config/log_categories.h"
#include "platform/app_version.h"
#include "services/settings/app_lifecycle_events_store.h"
#include "services/settings/app_settings_store.h"
#include "services/sync/e2ee_session_store.h"
#include "services/sync/app_events_repository.h"
#include "services/sync/info_repository.h"
#include "services/sync/auth_session_store.h"
#include "services/crypto/e2ee_crypto_service.h"
#include "services/settings/locale_settings_store.h"
#include "services/settings/service_settings_store.h"
#include "services/settings/settings_folder.h"
#include "services/library/storage_service.h"
#include "services/sync/auth_repository.h"
#include "services/sync/crypto_context_repository.h"
#include "services/sync/sync_api_client.h"
#include "state/app_lifecycle_events_controller.h"
#include "state/auth_controller.h"
#include "state/e2ee_controller.h"
#include "state/update_banner_controller.h"
#include "state/library_controller.h"
#include "state/locale_controller.h"
#include "state/playback_controller.h"
#include "state/selection_controller.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"
#include "state/storage_controller.h"
#include "platform/path_rules.h"
#include "services/sync/download_failure_queue_store.h"
#include "services/sync/presigned_transfers.h"
#include "services/sync/vault_repository.h"
#include "state/library_sync_side.h"
#include "state/sync/outbox_preparation.h"
#include "state/sync/quota_blocks.h"
#include "state/sync/download_on_play.h"
#include "state/sync/sync_controller.h"
#include "state/sync/sync_retry.h"
#include "state/sync/sync_transfers.h"
#include "state/sync/vaults_controller.h"

namespace ondrel::state {

// The entry promises the interface and the factory returns the system class. The shared_ptr
// remembers the concrete type's deleter through the conversion to the interface and later to void.
const Provider<platform::AppPaths> appPathsProvider{
    "appPathsProvider", [](ProviderContainer &) { return std::make_shared<platform::SystemAppPaths>(); }};

// Time-dependent objects take their clock from this entry, so one override made before the first
// read reaches them all.
const Provider<platform::Clock> clockProvider{
    "clockProvider", [](ProviderContainer &) { return std::make_shared<platform::SystemClock>(); }};

// Both session stores, for the login and for the encryption secrets, use this one object.
const Provider<platform::SecureStore> secureStoreProvider{
    "secureStoreProvider", [](ProviderContainer &) { return std::make_shared<platform::KeychainSecureStore>(); }};

// An entry of its own, so that the portal picker and other readers of this provider get the same
// dialog object.
const Provider<platform::DialogFolderPicker> dialogFolderPickerProvider{
    "dialogFolderPickerProvider", [](ProviderContainer &) { return std::make_shared<platform::DialogFolderPicker>(); }};

const Provider<platform::FolderPicker> folderPickerProvider{
    "folderPickerProvider", [](ProviderContainer &c) {
        LocaleController &locale = c.read(localeControllerProvider);
        // Looked up on each call and not once here, so the title follows a language changed after
        // the picker was made. The captured reference holds because the locale controller was read
        // first and so outlives the picker.
        auto title = [&locale] { return l10n::lookupAppLocalizations(locale.locale())->folderDialogTitle(); };
        return std::make_shared<platform::PortalFolderPicker>(c.read(dialogFolderPickerProvider), title);
    }};

const Provider<platform::UrlLauncher> urlLauncherProvider{
    "urlLauncherProvider", [](ProviderContainer &) { return std::make_shared<platform::DesktopUrlLauncher>(); }};

// The settings stores below are built on this one folder, so an overridden appPathsProvider moves
// them all together.
const Provider<services::SettingsFolder> settingsFolderProvider{
    "settingsFolderProvider",
    [](ProviderContainer &c) { return std::make_shared<services::SettingsFolder>(c.read(appPathsProvider)); }};

const Provider<services::crypto::E2eeCryptoService> e2eeCryptoServiceProvider{
    "e2eeCryptoServiceProvider", [](ProviderContainer &c) {
        // The temporary folder is asked for once, when the service is created.
        return std::make_shared<services::crypto::E2eeCryptoService>(c.read(appPathsProvider).temporaryDir());
    }};

// Settles the address once, at the first read; settings changed later do not reach the stored
// object. Each fault is handled by itself, so the factory still returns an address when the
// settings cannot be loaded or an address is refused.
const Provider<services::ServiceAddress> serviceAddressProvider{
    "serviceAddressProvider", [](ProviderContainer &c) {
        const services::ServiceAddress builtIn = services::ServiceAddress::builtIn();
        services::ServiceSettingsStore store(c.read(settingsFolderProvider));
        // Starts as the built-in address, so a load that throws leaves a complete value behind.
        services::ServiceAddress address = builtIn;
        try {
            address = store.load().applyTo(builtIn);
        } catch (const std::exception &e) {
            qCWarning(lcSync).noquote() << "Service settings could not be read:" << e.what();
        }
        // A refused service address stays: every request then fails with the rule's message.
        if (const auto problem = services::serviceUrlProblem(address.baseUrl))
            qCWarning(lcSync).noquote() << *problem;
        // Judged apart from the service address: with a good baseUrl and a refused webUrl, the
        // user's baseUrl is kept and only webUrl falls back.
        if (const auto problem = services::webUrlProblem(address.webUrl)) {
            qCWarning(lcSync).noquote() << *problem << "- the built-in web site is used";
            address.webUrl = builtIn.webUrl;
        }
        return std::make_shared<services::ServiceAddress>(address);
    }};

const Provider<services::SyncApiClient> syncApiClientProvider{
    "syncApiClientProvider", [](ProviderContainer &c) {
        // A copy of the URL, taken after the address has been settled. The repositories below
        // share this one client.
        const QUrl baseUrl = c.read(serviceAddressProvider).baseUrl;
        return std::make_shared<services::SyncApiClient>(baseUrl, c.read(clockProvider));
    }};

const Provider<services::AuthSessionStore> authSessionStoreProvider{
    "authSessionStoreProvider",
    [](ProviderContainer &c) { return std::make_shared<services::AuthSessionStore>(c.read(secureStoreProvider)); }};

const Provider<services::AuthRepository> authRepositoryProvider{
    "authRepositoryProvider",
    [](ProviderContainer &c) { return std::make_shared<services::AuthRepository>(c.read(syncApiClientProvider)); }};

const Provider<AuthController> authControllerProvider{
    "authControllerProvider", [](ProviderContainer &c) {
        // The locals fix the order client, repository, store. The repository's factory reads the
        // client again and gets the object just made.
        services::SyncApiClient &client = c.read(syncApiClientProvider);
        services::AuthRepository &repository = c.read(authRepositoryProvider);
        services::AuthSessionStore &store = c.read(authSessionStoreProvider);
        return std::make_shared<AuthController>(client, repository, store, c.read(clockProvider));
    }};

const Provider<services::CryptoContextRepository> cryptoContextRepositoryProvider{
    "cryptoContextRepositoryProvider", [](ProviderContainer &c) {
        return std::make_shared<services::CryptoContextRepository>(c.read(syncApiClientProvider));
    }};

const Provider<services::E2eeSessionStore> e2eeSessionStoreProvider{
    "e2eeSessionStoreProvider",
    [](ProviderContainer &c) { return std::make_shared<services::E2eeSessionStore>(c.read(secureStoreProvider)); }};

const Provider<E2eeController> e2eeControllerProvider{
    "e2eeControllerProvider", [](ProviderContainer &c) {
        // The login is made first and so outlives this controller, which keeps following it until
        // its own destruction.
        AuthController &auth = c.read(authControllerProvider);
        services::CryptoContextRepository &contexts = c.read(cryptoContextRepositoryProvider);
        const services::crypto::E2eeCryptoService &crypto = c.read(e2eeCryptoServiceProvider);
        services::E2eeSessionStore &sessions = c.read(e2eeSessionStoreProvider);
        return std::make_shared<E2eeController>(auth, contexts, crypto, sessions);
    }};

const Provider<services::InfoRepository> infoRepositoryProvider{
    "infoRepositoryProvider",
    [](ProviderContainer &c) { return std::make_shared<services::InfoRepository>(c.read(syncApiClientProvider)); }};

const Provider<UpdateBannerController> updateBannerControllerProvider{
    "updateBannerControllerProvider", [](ProviderContainer &c) {
        services::InfoRepository &info = c.read(infoRepositoryProvider);
        AuthController &auth = c.read(authControllerProvider);
        // webUrl is the settled address, so a refused one has already been replaced by the
        // built-in one here.
        auto controller =
            std::make_shared<UpdateBannerController>(info, c.read(urlLauncherProvider), c.read(clockProvider),
                                                     platform::appVersion(), c.read(serviceAddressProvider).webUrl);
        // The slot uses a raw pointer: a captured shared_ptr would let the connection keep the
        // controller alive. With the banner as context object, Qt drops the connection when the
        // banner is destroyed.
        UpdateBannerController *banner = controller.get();
        QObject::connect(&auth, &AuthController::stateChanged, banner,
                         [banner](const AuthState &next, const AuthState &) { banner->handleAuthState(next); });
        // The signal tells only of later changes. If the login state was already set before this
        // entry was read, this call delivers it.
        banner->handleAuthState(auth.state());
        return controller;
    }};

const Provider<services::AppEventsRepository> appEventsRepositoryProvider{
    "appEventsRepositoryProvider", [](ProviderContainer &c) {
        return std::make_shared<services::AppEventsRepository>(c.read(syncApiClientProvider));
    }};

const Provider<services::AppLifecycleEventsStore> appLifecycleEventsStoreProvider{
    "appLifecycleEventsStoreProvider", [](ProviderContainer &c) {
        return std::make_shared<services::AppLifecycleEventsStore>(c.read(settingsFolderProvider));
    }};

// No other factory reads this entry, so the application itself has to read it once for the report
// to start.
const Provider<AppLifecycleEventsController> appLifecycleEventsControllerProvider{
    "appLifecycleEventsControllerProvider", [](ProviderContainer &c) {
        services::AppEventsRepository &events = c.read(appEventsRepositoryProvider);
        const services::AppLifecycleEventsStore &store = c.read(appLifecycleEventsStoreProvider);
        return std::make_shared<AppLifecycleEventsController>(events, store, c.read(clockProvider));
    }};

const Provider<StorageController> storageControllerProvider{
    "storageControllerProvider", [](ProviderContainer &c) {
        // The controller owns its settings store and storage service. They have no entries of
        // their own, so a test replaces the whole controller and not one of them.
        return std::make_shared<StorageController>(
            std::make_unique<services::AppSettingsStore>(c.read(settingsFolderProvider)),
            std::make_unique<services::StorageService>());
    }};

// Owns its store in the same way. The folder picker's factory reads this entry, so asking for a
// picker also creates the locale controller.
const Provider<LocaleController> localeControllerProvider{
    "localeControllerProvider", [](ProviderContainer &c) {
        return std::make_shared<LocaleController>(
            std::make_unique<services::LocaleSettingsStore>(c.read(settingsFolderProvider)));
    }};

const Provider<LibraryController> libraryControllerProvider{
    "libraryControllerProvider", [](ProviderContainer &c) {
        // The storage controller is complete before the library controller is built on it, and is
        // destroyed after it.
        return std::make_shared<LibraryController>(c.read(storageControllerProvider), c.read(clockProvider));
    }};

const Provider<SearchQuery> searchQueryProvider{"searchQueryProvider",
                                                [](ProviderContainer &) { return std::make_shared<SearchQuery>(); }};

const Provider<SearchResultsController> searchResultsProvider{
    "searchResultsProvider", [](ProviderContainer &c) {
        // Holds the same SearchQuery object that other readers of searchQueryProvider get, so text
        // set there is the text searched for.
        return std::make_shared<SearchResultsController>(c.read(libraryControllerProvider), c.read(searchQueryProvider),
                                                         c.read(clockProvider));
    }};

const Provider<SelectionController> trackSelectionProvider{
    "trackSelectionProvider", [](ProviderContainer &) { return std::make_shared<SelectionController>(); }};

// Same type as the track selection but a separate object: the container's key is the address of
// the provider constant, not the type.
const Provider<SelectionController> playlistSelectionProvider{
    "playlistSelectionProvider", [](ProviderContainer &) { return std::make_shared<SelectionController>(); }};

// The return type is spelled out because a lambda that only throws would be deduced as returning
// void. The exception passes through each factory that was reading this entry and leaves their
// slots empty, so an override can still be set afterwards.
const Provider<services::OndrelAudioHandler> audioHandlerProvider{
    "audioHandlerProvider", [](ProviderContainer &) -> std::shared_ptr<services::OndrelAudioHandler> {
        throw ProviderError("Audio handler must be overridden in main.");
    }};

// The fetch callback keeps a reference to the container, which is valid as long as the controller
// lives because the container owns it. A DownloadOnPlay first made through the callback comes
// after the player in the creation order and is therefore destroyed before it.
const Provider<PlaybackController> playbackControllerProvider{
    "playbackControllerProvider", [](ProviderContainer &c) {
        services::OndrelAudioHandler &handler = c.read(audioHandlerProvider); // first: fails without main()'s handler
        auto controller = std::make_shared<PlaybackController>(c.read(libraryControllerProvider), handler);
        // The sync side is made only when a played track is missing, not with the player.
        controller->setMissingTrackFetcher(
            [&c](models::Track track) { return c.read(downloadOnPlayProvider).fetchMissingTrack(std::move(track)); });
        return controller;
    }};

// Takes no sync client, as a pre-signed address carries its own authorisation.
const Provider<services::PresignedTransfers> presignedTransfersProvider{
    "presignedTransfersProvider",
    [](ProviderContainer &c) { return std::make_shared<services::PresignedTransfers>(c.read(clockProvider)); }};

const Provider<services::VaultRepository> vaultRepositoryProvider{
    "vaultRepositoryProvider", [](ProviderContainer &c) {
        // Two ways out for one repository: the client for requests to the service, and the
        // transfers for the blobs themselves.
        services::SyncApiClient &client = c.read(syncApiClientProvider);
        return std::make_shared<services::VaultRepository>(client, c.read(presignedTransfersProvider));
    }};

// The transfers and the sync controller both read this entry, so a failure queued by one is in the
// queue object the other holds.
const Provider<services::DownloadFailureQueueStore> downloadFailureQueueStoreProvider{
    "downloadFailureQueueStoreProvider", [](ProviderContainer &c) {
        const services::SettingsFolder &folder = c.read(settingsFolderProvider);
        return std::make_shared<services::DownloadFailureQueueStore>(folder, c.read(clockProvider));
    }};

const Provider<VaultsController> vaultsControllerProvider{
    "vaultsControllerProvider", [](ProviderContainer &c) {
        // The repository, and through it the client, is made before the controller, whichever of
        // its other dependencies already exist.
        services::VaultRepository &repository = c.read(vaultRepositoryProvider);
        return std::make_shared<VaultsController>(c.read(authControllerProvider), repository);
    }};

// Wraps the same library controller the rest of the application uses. The preparation, the
// transfers and the sync controller share this one wrapper.
const Provider<LibrarySyncSide> librarySyncSideProvider{
    "librarySyncSideProvider",
    [](ProviderContainer &c) { return std::make_shared<LibrarySyncSide>(c.read(libraryControllerProvider)); }};

// Shared by the transfers and the sync controller, so both work with the same retry state.
const Provider<SyncRetry> syncRetryProvider{
    "syncRetryProvider", [](ProviderContainer &c) { return std::make_shared<SyncRetry>(c.read(clockProvider)); }};

// Among the factories here only the sync controller's reads this; as an entry it can still be
// replaced alone.
const Provider<QuotaBlocks> quotaBlocksProvider{
    "quotaBlocksProvider", [](ProviderContainer &c) { return std::make_shared<QuotaBlocks>(c.read(clockProvider)); }};

const Provider<OutboxPreparation> outboxPreparationProvider{
    "outboxPreparationProvider", [](ProviderContainer &c) {
        LibrarySyncSide &library = c.read(librarySyncSideProvider);
        E2eeController &e2ee = c.read(e2eeControllerProvider);
        // SyncTransfers is given the same native path rules, so preparing and transferring judge
        // paths alike.
        return std::make_shared<OutboxPreparation>(library, e2ee, c.read(clockProvider), platform::PathRules::native());
    }};

const Provider<SyncTransfers> syncTransfersProvider{
    "syncTransfersProvider", [](ProviderContainer &c) {
        // The references are handed on, not owned: each object stays in the container and is
        // shared with the sync controller, which reads these same entries.
        LibrarySyncSide &library = c.read(librarySyncSideProvider);
        E2eeController &e2ee = c.read(e2eeControllerProvider);
        services::VaultRepository &vaults = c.read(vaultRepositoryProvider);
        services::DownloadFailureQueueStore &failures = c.read(downloadFailureQueueStoreProvider);
        SyncRetry &retry = c.read(syncRetryProvider);
        return std::make_shared<SyncTransfers>(library, e2ee, vaults, failures, retry, c.read(clockProvider),
                                               platform::PathRules::native());
    }};

const Provider<SyncController> syncControllerProvider{
    "syncControllerProvider", [](ProviderContainer &c) {
        // The login and the registry first, as the controller's own dependencies.
        AuthController &auth = c.read(authControllerProvider);
        // Many of these reads only fetch what an earlier one has made: the preparation, for
        // instance, finds the library side and the encryption controller already there. Keep this
        // order when adding a dependency, as it also decides the order of destruction.
        StorageController &storages = c.read(storageControllerProvider);
        LibraryController &library = c.read(libraryControllerProvider);
        LibrarySyncSide &librarySync = c.read(librarySyncSideProvider);
        E2eeController &e2ee = c.read(e2eeControllerProvider);
        services::VaultRepository &vaults = c.read(vaultRepositoryProvider);
        VaultsController &vaultsController = c.read(vaultsControllerProvider);
        services::DownloadFailureQueueStore &failures = c.read(downloadFailureQueueStoreProvider);
        OutboxPreparation &preparation = c.read(outboxPreparationProvider);
        SyncTransfers &transfers = c.read(syncTransfersProvider);
        SyncRetry &retry = c.read(syncRetryProvider);
        QuotaBlocks &quotaBlocks = c.read(quotaBlocksProvider);
        // Built last, when everything it is handed is complete, because creating it already starts
        // the timer and the listening.
        return std::make_shared<SyncController>(auth, storages, library, librarySync, e2ee, vaults, vaultsController,
                                                failures, preparation, transfers, retry, quotaBlocks,
                                                c.read(clockProvider));
    }};

const Provider<DownloadOnPlay> downloadOnPlayProvider{
    "downloadOnPlayProvider", [](ProviderContainer &c) {
        // Read first, which also starts the sync round if nothing has yet. With the default
        // factories this creates the five other dependencies too, so the order in which the
        // arguments below are evaluated no longer matters.
        SyncController &sync = c.read(syncControllerProvider);
        return std::make_shared<DownloadOnPlay>(c.read(storageControllerProvider), c.read(authControllerProvider),
                                                c.read(libraryControllerProvider), c.read(vaultRepositoryProvider),
                                                c.read(syncTransfersProvider), sync);
    }};

} // namespace ondrel::state
