#pragma once

#include <QColor>
#include <QStringList>

namespace ondrel::theme {

// The one dark theme of the application. Colours are ARGB.
struct AppTheme
{
    QColor primary{0xFF7FD1AE};
    QColor onPrimary{0xFF0B0F14};
    QColor secondary{0xFFF4C95D};
    QColor onSecondary{0xFF0B0F14};
    QColor error{0xFFFF6B6B};
    QColor onError{0xFF0B0F14};
    QColor surface{0xFF121825};
    QColor onSurface{0xFFE6EDF5};
    QColor outline{0xFF2A3444};
    QColor outlineVariant{0xFF3B475A};
    QColor background{0xFF0B0F14}; // window and app bar
    QColor card{0xFF121825};       // panels and cards
    QColor icon{0xFFE6EDF5};
    QColor divider{0xFF2A3444};
    QColor text{0xFFE6EDF5};
    QColor mutedText{0xFF9AA6B2};
    QColor highlightedRow{0xFF182133};
    int themeAnimationMs = 200;
    // "Segoe UI Variable" first; on other systems the closest installed faces, with Noto
    // faces covering Chinese and Devanagari.
    QStringList fontFamilies{QStringLiteral("Segoe UI Variable"),
                             QStringLiteral("Segoe UI"),
                             QStringLiteral("Noto Sans"),
                             QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("Noto Sans Devanagari"),
                             QStringLiteral("DejaVu Sans")};

    static AppTheme dark() { return AppTheme{}; }
};

} // namespace ondrel::theme
