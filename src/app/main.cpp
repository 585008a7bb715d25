#include "app/launch_opener.h"
#include "app/launch_target.h"
#include "app/ondrel_app.h"
#include "app/routes.h"
#include "app/single_instance.h"
#include "config/app_id.h"
#include "config/log_categories.h"
#include "platform/app_version.h"
#include "platform/memory.h"
#include "platform/rendering.h"
#include "platform/clock.h"
#include "platform/mpris_media_session.h"
#include "services/audio/mpv_audio_engine.h"
#include "services/audio/ondrel_audio_handler.h"
#include "state/library_controller.h"
#include "state/playback_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "state/provider_container.h"
#include "theme/app_theme.h"

#include <QCoroTask>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>

Q_IMPORT_QML_PLUGIN(OndrelPlugin)

int main(int argc, char *argv[])
{
    ondrel::platform::tuneAllocator();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Ondrel"));
    QGuiApplication::setApplicationName(QStringLiteral("Ondrel"));
    QGuiApplication::setApplicationVersion(ondrel::platform::appVersion());
    // The desktop finds the entry, icon and name of the running player by this id.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ondrel::config::kAppId));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Ondrel/assets/icons/ondrel.svg")));
    // A file or folder the player was started with ("ondrel %U" from the file manager): handed to
    // the player already running, if any, which opens it; this start then ends.
    const QStringList arguments = QGuiApplication::arguments().mid(1);
    ondrel::app::SingleInstance instance;
    if (instance.forwardToRunning(arguments, QDir::currentPath()))
        return 0;
    instance.listen();
    const std::optional<ondrel::app::LaunchTarget> launchTarget =
        ondrel::app::launchTargetFromArguments(arguments, QDir::currentPath());
    // Qt resets the numeric locale; the audio engine needs "C".
    std::setlocale(LC_NUMERIC, "C");

    QFont font = QGuiApplication::font();
    font.setFamilies(ondrel::theme::AppTheme::dark().fontFamilies);
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (ondrel::platform::preferSoftwareRendering())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    // Audio start-up, before the container exists: the engine, the one audio handler and the
    // system media controls. They outlive the container (declared before it). Desktop audio
    // servers need no audio-session configuration. A missing session bus only disables the
    // media controls.
    ondrel::platform::SystemClock audioClock;
    std::unique_ptr<ondrel::services::OndrelAudioHandler> audioHandler;
    try {
        audioHandler = std::make_unique<ondrel::services::OndrelAudioHandler>(
            std::make_unique<ondrel::services::MpvAudioEngine>(), audioClock);
    } catch (const std::exception &error) {
        qCCritical(lcApp) << "The audio engine could not start:" << error.what();
        return 1;
    }
    ondrel::platform::MprisMediaSession mediaSession;
    mediaSession.attach(*audioHandler, ondrel::platform::MediaSessionConfig{});

    ondrel::state::ProviderContainer container;
    container.overrideWithValue(ondrel::state::audioHandlerProvider, *audioHandler);
    ondrel::app::OndrelApp root(container);
    QQmlApplicationEngine engine;
    QQuickWindow *window = root.load(engine);
    if (!window) {
        qCCritical(lcApp) << "The window could not be loaded";
        return 1;
    }
    root.showWindow(*window);
    ondrel::app::LaunchOpener opener(container.read(ondrel::state::storageControllerProvider),
                                     container.read(ondrel::state::libraryControllerProvider),
                                     container.read(ondrel::state::playbackControllerProvider),
                                     container.read(ondrel::app::routerProvider));
    if (launchTarget)
        QCoro::connect(opener.open(*launchTarget), &opener, [](bool) {});
    QObject::connect(&instance, &ondrel::app::SingleInstance::argumentsReceived, &opener,
                     [&opener, window](const QStringList &more, const QString &workingDirectory) {
                         ondrel::app::OndrelApp::raiseWindow(*window);
                         if (const auto target = ondrel::app::launchTargetFromArguments(more, workingDirectory))
                             QCoro::connect(opener.open(*target), &opener, [](bool) {});
                     });
    return QGuiApplication::exec();
}
