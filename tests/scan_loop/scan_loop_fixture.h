#pragma once

#include "app/app_test_helpers.h"
#include "platform/fake_clock.h"
#include "state/library_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "support/audio_fixtures.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace ondrel::test {

// The player's container on the fake clock, with the storage registry loaded: the scans of
// these tests run for real (files made with ffmpeg, the real database), only time is scripted.
class ScanLoopFixture : public ::testing::Test
{
protected:
    platform::FakeClock clock; // outlives the container, whose timers it made
    TestApp app;
    AudioFixtures audio{app.home.path()};

    ScanLoopFixture()
    {
        app.container->overrideWithValue<platform::Clock>(state::clockProvider, clock);
        EXPECT_TRUE(waitUntil([this] { return !storages().state().isLoading; }));
    }

    void SetUp() override
    {
        if (!AudioFixtures::toolsAvailable())
            GTEST_SKIP() << "ffmpeg and espeak-ng are needed";
    }

    state::StorageController &storages() { return app.container->read(state::storageControllerProvider); }
    state::LibraryController &library() { return app.container->read(state::libraryControllerProvider); }
};

} // namespace ondrel::test
