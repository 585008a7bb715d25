#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ondrel::state {
class UpdateBannerController;
}

namespace ondrel::components {

// The update banner's side of the controller: whether it is shown, its height as a share
// of the window, skip and install. UI thread only.
class UpdateBannerViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(double heightFactor READ heightFactor CONSTANT)
public:
    // For QML: takes the controller from the engine's container in classBegin().
    explicit UpdateBannerViewModel(QObject *parent = nullptr);
    UpdateBannerViewModel(state::UpdateBannerController &controller, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    bool shown() const;
    double heightFactor() const { return m_heightFactor; }

    Q_INVOKABLE void skip();
    Q_INVOKABLE void install();

Q_SIGNALS:
    void shownChanged();

private:
    void bind(state::UpdateBannerController &controller);

    state::UpdateBannerController *m_controller = nullptr;
    const double m_heightFactor;
};

} // namespace ondrel::components
