#pragma once

#include "state/provider_container.h"

namespace ondrel::platform {
class AppPaths;
class Clock;
class SecureStore;
class FolderPicker;
class UrlLauncher;
} // namespace ondrel::platform

namespace ondrel::services {
class OndrelAudioHandler;
class SettingsFolder;
} // namespace ondrel::services

namespace ondrel::state {

class StorageController;
class LocaleController;
class SearchQuery;
class SearchResultsController;
class LibraryController;
class PlaybackController;
class SelectionController;

// Platform services. main() keeps the defaults; tests override them.
extern const Provider<platform::AppPaths> appPathsProvider;
extern const Provider<platform::Clock> clockProvider;
extern const Provider<platform::SecureStore> secureStoreProvider;
extern const Provider<platform::FolderPicker> folderPickerProvider;
extern const Provider<platform::UrlLauncher> urlLauncherProvider;
extern const Provider<services::SettingsFolder> settingsFolderProvider;

// Long-lived objects of the application.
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

} // namespace ondrel::state
