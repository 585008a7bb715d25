// The choice of Qt's software renderer on a machine without a graphics device.
#include "platform/rendering.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Rendering, OnlyAMachineWithoutAGraphicsDeviceRendersInSoftware)
{
    // The temporary folder takes the place of the folder of device nodes. The checks build on one
    // another, as it goes from empty to links to a node, so their order matters.
    ondrel::test::TempDir dri;
#if defined(Q_OS_LINUX)
    EXPECT_TRUE(ondrel::platform::lacksGraphicsDevice(dri.file(u"missing"_s))) << "no device folder at all";
    EXPECT_TRUE(ondrel::platform::lacksGraphicsDevice(dri.path())) << "an empty device folder";
    // This entry lies in a sub-folder, so the device folder is no longer empty and yet has no node
    // directly in it.
    dri.write(u"by-path/pci-0000:00:02.0-render"_s, QByteArray());
    EXPECT_TRUE(ondrel::platform::lacksGraphicsDevice(dri.path())) << "only links, no node";
    dri.write(u"renderD128"_s, QByteArray());
    EXPECT_FALSE(ondrel::platform::lacksGraphicsDevice(dri.path())) << "a render node";
    ondrel::test::TempDir cardOnly;
    cardOnly.write(u"card0"_s, QByteArray());
    EXPECT_FALSE(ondrel::platform::lacksGraphicsDevice(cardOnly.path())) << "a card without a render node";
#else
    EXPECT_FALSE(ondrel::platform::lacksGraphicsDevice(dri.path()));
#endif
}

TEST(Rendering, ARendererChosenThroughQtsVariablesIsLeftAlone)
{
    qputenv("QT_QUICK_BACKEND", "opengl");
    EXPECT_FALSE(ondrel::platform::preferSoftwareRendering());
    // The environment belongs to the whole process: a variable left set could make the next check
    // pass for the wrong reason.
    qunsetenv("QT_QUICK_BACKEND");
    qputenv("QSG_RHI_BACKEND", "opengl");
    EXPECT_FALSE(ondrel::platform::preferSoftwareRendering());
    qunsetenv("QSG_RHI_BACKEND");
}

} // namespace
