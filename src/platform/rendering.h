#pragma once

#include <QString>

namespace ondrel::platform {

// Whether the window is drawn by Qt's own software renderer instead of the graphics API. On a
// machine without a graphics device, OpenGL falls back to a CPU rasteriser that brings a JIT
// compiler along (Mesa's llvmpipe: about 100 MB more resident memory than Qt's renderer, and no
// faster for this interface). A renderer the user chose through Qt's own variables
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left alone. Call before the first window is made.
bool preferSoftwareRendering();

// The rule above for a given folder of graphics device nodes: true when it holds none.
// (Windows: the graphics API picks its own software fallback, so always false.)
bool lacksGraphicsDevice(const QString &deviceFolder);

} // namespace ondrel::platform
