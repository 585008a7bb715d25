#include <QGuiApplication>
#include <QStandardPaths>

#include <clocale>
#include <gtest/gtest.h>

// Every test binary runs inside a Qt application so that event loops, timers,
// coroutines and the thread pool behave as in the player.
int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
