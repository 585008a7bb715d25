#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ondrel::app {

// The dark theme for QML: `Theme.primary`, `Theme.background`, ...
class QmlTheme : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(QColor icon READ icon CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor mutedText READ mutedText CONSTANT)
    Q_PROPERTY(QColor highlightedRow READ highlightedRow CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    using QObject::QObject;
    QColor primary() const { return m_t.primary; }
    QColor onPrimary() const { return m_t.onPrimary; }
    QColor secondary() const { return m_t.secondary; }
    QColor error() const { return m_t.error; }
    QColor surface() const { return m_t.surface; }
    QColor onSurface() const { return m_t.onSurface; }
    QColor outline() const { return m_t.outline; }
    QColor outlineVariant() const { return m_t.outlineVariant; }
    QColor background() const { return m_t.background; }
    QColor card() const { return m_t.card; }
    QColor icon() const { return m_t.icon; }
    QColor divider() const { return m_t.divider; }
    QColor text() const { return m_t.text; }
    QColor mutedText() const { return m_t.mutedText; }
    QColor highlightedRow() const { return m_t.highlightedRow; }
    int themeAnimationMs() const { return m_t.themeAnimationMs; }
    QString fontFamily() const { return m_t.fontFamilies.first(); }

private:
    theme::AppTheme m_t = theme::AppTheme::dark();
};

} // namespace ondrel::app
