#include "app/ondrel_app.h"
#include "config/log_categories.h"
#include "platform/app_version.h"
#include "state/provider_container.h"
#include "theme/app_theme.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>

Q_IMPORT_QML_PLUGIN(OndrelPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Ondrel"));
    QGuiApplication::setApplicationName(QStringLiteral("Ondrel"));
    QGuiApplication::setApplicationVersion(ondrel::platform::appVersion());
    // Qt resets the numeric locale; the audio engine needs "C".
    std::setlocale(LC_NUMERIC, "C");

    QFont font = QGuiApplication::font();
    font.setFamilies(ondrel::theme::AppTheme::dark().fontFamilies);
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    ondrel::state::ProviderContainer container;
    ondrel::app::OndrelApp root(container);
    QQmlApplicationEngine engine;
    QQuickWindow *window = root.load(engine);
    if (!window) {
        qCCritical(lcApp) << "The window could not be loaded";
        return 1;
    }
    ondrel::app::OndrelApp::applyWindowSettings(*window);
    return QGuiApplication::exec();
}
