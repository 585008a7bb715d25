#include "ondrel_app.h"

#include "app/routes.h"
#include "app/window_geometry_keeper.h"
#include "app/window_placement.h"
#include "components/artwork_image_provider.h"
#include "components/engine_container.h"
#include "config/log_categories.h"
#include "platform/app_lifecycle.h"
#include "platform/memory.h"
#include "platform/start_detached.h"
#include "services/audio/ondrel_audio_handler.h"
#include "services/settings/window_settings_store.h"
#include "state/library_controller.h"
#include "state/locale_controller.h"
#include "state/playback_controller.h"
#include "state/providers.h"
#include "state/sync/sync_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace ondrel::app {

OndrelApp::OndrelApp(state::ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container)
{
    // The controllers that run from the first frame, in the order the root watches them:
    // the sync round (which brings the login, the registry and the library, sweeps the download
    // files a killed run left behind, and starts its timer), encryption, the first-open report, the language, the login, the update banner,
    // the router.
    container.read(state::syncControllerProvider);
    container.read(state::e2eeControllerProvider);
    container.read(state::appLifecycleEventsControllerProvider);
    auto &locale = container.read(state::localeControllerProvider);
    container.read(state::authControllerProvider);
    container.read(state::updateBannerControllerProvider);
    container.read(routerProvider);
    // Playback from the start, before any screen needs it: the saved queue of the storage is
    // restored and the system's media controls drive it. Only main() provides the audio
    // handler; a root made without one (screen tests) runs without playback.
    try {
        auto &playback = container.read(state::playbackControllerProvider);
        // Where the current track stands is written down as the application quits (the write
        // reaches the library's file worker, which the library waits for when it goes).
        if (QCoreApplication *application = QCoreApplication::instance()) {
            connect(application, &QCoreApplication::aboutToQuit, this, [&playback] {
                platform::startDetached(playback.rememberPosition(), lcApp, "Saving the playback position failed:");
            });
        }
    } catch (const state::ProviderError &error) {
        qCWarning(lcApp) << "Playback is off:" << error.what();
    }
    connect(&locale, &state::LocaleController::localeChanged, this,
            [this](const QString &next) { installToolkitTranslations(next); });
    // Opening a library, scanning it, and what follows a new library (the search index, the
    // playback queue) build large temporary lists on several threads; once all of that has
    // settled, what they freed is given back.
    m_releaseMemory.setSingleShot(true);
    m_releaseMemory.setInterval(kReleaseMemoryDelay);
    connect(&m_releaseMemory, &QTimer::timeout, this, [] { platform::releaseFreedMemory(); });
    auto &library = container.read(state::libraryControllerProvider);
    connect(&library, &state::LibraryController::stateChanged, this,
            [this](const state::LibraryState &next, const state::LibraryState &previous) {
                if (next.storage != previous.storage || next.tracks != previous.tracks
                    || next.playlists != previous.playlists)
                    m_releaseMemory.start();
            });
}

OndrelApp::~OndrelApp() = default;

QQuickWindow *OndrelApp::load(QQmlApplicationEngine &engine)
{
    m_engine = &engine;
    components::EngineContainer::attach(engine, m_container);
    installToolkitTranslations(m_container.read(state::localeControllerProvider).locale());
    engine.addImportPath(u"qrc:/"_s); // where the Ondrel module lives
    engine.addImageProvider(QString::fromLatin1(components::ArtworkImageProvider::kProviderId),
                            new components::ArtworkImageProvider);
    engine.load(QUrl(u"qrc:/Ondrel/app/Main.qml"_s));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    QQuickWindow *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (window) {
        answerMediaControls(*window);
        followLifecycle(*window);
    }
    return window;
}

void OndrelApp::followLifecycle(QQuickWindow &window)
{
    // The sync round runs in full in the foreground and pulls only downloads otherwise.
    m_lifecycle = new platform::AppLifecycle(this);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_lifecycle->watchApplication(*application);
    m_lifecycle->watchWindow(window);
    state::SyncController &sync = m_container.read(state::syncControllerProvider);
    connect(m_lifecycle, &platform::AppLifecycle::stateChanged, &sync, [&sync](platform::AppLifecycle::State state) {
        sync.didChangeAppLifecycleState(syncLifecycleState(state));
    });
}

state::AppLifecycleState OndrelApp::syncLifecycleState(platform::AppLifecycle::State state)
{
    switch (state) {
    case platform::AppLifecycle::State::resumed:
        return state::AppLifecycleState::resumed;
    case platform::AppLifecycle::State::inactive:
        return state::AppLifecycleState::inactive;
    case platform::AppLifecycle::State::hidden:
        return state::AppLifecycleState::hidden;
    case platform::AppLifecycle::State::paused:
        return state::AppLifecycleState::paused;
    }
    return state::AppLifecycleState::inactive;
}

void OndrelApp::answerMediaControls(QQuickWindow &window)
{
    services::OndrelAudioHandler *handler = nullptr;
    try {
        handler = &m_container.read(state::audioHandlerProvider);
    } catch (const state::ProviderError &) {
        return; // no playback, no media controls
    }
    connect(handler, &platform::BaseAudioHandler::raiseRequested, &window, [&window] { raiseWindow(window); });
    // Closing the window is the one way the application ends.
    connect(handler, &platform::BaseAudioHandler::quitRequested, &window, [&window] { window.close(); });
}

void OndrelApp::raiseWindow(QQuickWindow &window)
{
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}

void OndrelApp::applyWindowSettings(QQuickWindow &window) { applyWindowSettings(window, std::nullopt); }

void OndrelApp::applyWindowSettings(QQuickWindow &window, const std::optional<models::WindowGeometry> &saved)
{
    // The screens' available areas, the window's own (else the primary) screen first: a
    // window without a saved place opens centred there.
    QList<QRect> areas;
    QScreen *first = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (saved)
        first = QGuiApplication::primaryScreen();
    if (first)
        areas << first->availableGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen != first)
            areas << screen->availableGeometry();
    }
    const WindowPlacement placement = WindowPlacement::place(saved, areas);

    window.setWindowStates(Qt::WindowNoState);
    window.resize(placement.geometry.size());
    window.setPosition(placement.geometry.topLeft());
    window.setMinimumSize(WindowPlacement::kMinimumSize);
    window.setTitle(u"Ondrel"_s);
    if (placement.maximized)
        window.showMaximized();
    else
        window.show();
    window.requestActivate();
}

void OndrelApp::showWindow(QQuickWindow &window)
{
    const services::SettingsFolder &folder = m_container.read(state::settingsFolderProvider);
    const services::WindowSettingsStore store(folder);
    applyWindowSettings(window, store.load());
    // Created after the window took its place: the place it was given is the first one kept.
    new WindowGeometryKeeper(
        window,
        [&folder](const models::WindowGeometry &geometry) {
            try {
                services::WindowSettingsStore(folder).save(geometry);
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "Could not save the window settings:" << error.what();
            }
        },
        this);
}

void OndrelApp::installToolkitTranslations(const QString &languageCode)
{
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
        m_translator = nullptr;
    }
    if (languageCode != u"en") {
        auto *translator = new QTranslator(this);
        if (translator->load(QLocale(languageCode), u"qt"_s, u"_"_s,
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            m_translator = translator;
        } else {
            delete translator;
        }
    }
    if (m_engine)
        m_engine->retranslate();
}

} // namespace ondrel::app
