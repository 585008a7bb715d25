#pragma once

// PlaybackController over the real OndrelAudioHandler (on a scripted engine), the real
// LibraryController on real SQLite in a temporary storage folder, and a FakeClock. The scan is
// replaced by a counter so tests decide when the library changes (through the database and
// refreshStateFromDb). Nothing sleeps: slow engine loads wait on the FakeClock.
#include "app/app_test_helpers.h"
#include "platform/fake_clock.h"
#include "services/audio/audio_engine.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/audio/ondrel_audio_handler.h"
#include "state/library_controller.h"
#include "state/playback_controller.h"
#include "state/providers.h"
#include "state/storage_controller.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <deque>

namespace ondrel::test {

using namespace std::chrono_literals;

// Records every call. A load or seek may be made to take time on the FakeClock.
class ScriptedEngine final : public services::AudioEngine
{
public:
    explicit ScriptedEngine(platform::Clock &clock) : m_clock(clock) {}

    QStringList calls;
    std::chrono::milliseconds loadTime{0};
    std::chrono::milliseconds positionNow{0};
    bool isPlaying = false;
    std::optional<int> index;
    QList<services::AudioSource> sources; // of the last load

    QCoro::Task<> setSources(QList<services::AudioSource> sources, int initialIndex) override
    {
        this->sources = sources;
        QStringList tags;
        for (const services::AudioSource &s : sources)
            tags << QString::number(s.tag);
        calls << QStringLiteral("load [%1] %2").arg(tags.join(QLatin1Char(',')), QString::number(initialIndex));
        if (loadTime.count() > 0)
            co_await m_clock.sleep(loadTime);
        index = initialIndex;
    }
    QCoro::Task<> play() override
    {
        calls << QStringLiteral("play");
        isPlaying = true;
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << QStringLiteral("pause");
        isPlaying = false;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls << QStringLiteral("stop");
        isPlaying = false;
        index.reset();
        co_return;
    }
    QCoro::Task<> seek(std::chrono::milliseconds position, std::optional<int> i) override
    {
        calls << QStringLiteral("seek %1 %2").arg(position.count()).arg(i ? QString::number(*i) : QStringLiteral("-"));
        if (i)
            index = i;
        positionNow = position;
        co_return;
    }
    QCoro::Task<> setVolume(double v) override
    {
        volume = v;
        co_return;
    }
    QCoro::Task<> setLoopMode(services::LoopMode m) override
    {
        loopMode = m;
        co_return;
    }
    QCoro::Task<> setShuffleModeEnabled(bool on) override
    {
        shuffleMode = on;
        co_return;
    }
    QCoro::Task<> shuffle() override { co_return; }

    bool playing() const override { return isPlaying; }
    std::chrono::milliseconds position() const override { return positionNow; }
    std::optional<std::chrono::milliseconds> duration() const override { return std::nullopt; }
    std::optional<int> currentIndex() const override { return index; }
    services::ProcessingState processingState() const override { return services::ProcessingState::ready; }
    double speed() const override { return 1.0; }
    services::PlaybackEvent playbackEvent() const override { return {}; }
    QList<int> playOrder() const override { return {}; }

    double volume = -1;
    std::optional<services::LoopMode> loopMode;
    bool shuffleMode = false;

    QStringList callsOf(const QString &prefix) const
    {
        return calls.filter(QRegularExpression(QLatin1Char('^') + prefix));
    }

private:
    platform::Clock &m_clock;
};

// The library with the scan replaced by a counter of forced scans.
class CountingLibraryController : public state::LibraryController
{
public:
    using LibraryController::LibraryController;
    int forcedScans = 0;

protected:
    QCoro::Task<> scanIfNeeded(bool force) override
    {
        if (force)
            ++forcedScans;
        co_return;
    }
};

class PlaybackControllerTest : public ::testing::Test
{
protected:
    platform::FakeClock clock; // outlives everything that made timers on it
    TempDir home;
    QString storagePath;
    // One "process": the handler (made by main() before the container) and the container.
    ScriptedEngine *engine = nullptr;
    std::unique_ptr<services::OndrelAudioHandler> handler;
    std::unique_ptr<state::ProviderContainer> container;
    QList<int> draws; // the n of every draw of the play queue's random source
    std::deque<int> nextDraws;

    PlaybackControllerTest()
    {
        storagePath = home.file(QStringLiteral("music"));
        QDir().mkpath(storagePath);
    }
    ~PlaybackControllerTest() override { shutDown(); }

    void shutDown()
    {
        container.reset();
        handler.reset();
    }

    // Starts a "process": a new handler and container; the controller exists before the
    // library has opened the storage remembered in app_settings.json.
    void startUp()
    {
        auto scripted = std::make_unique<ScriptedEngine>(clock);
        engine = scripted.get();
        // The play queue's one random source, predictable here.
        handler = std::make_unique<services::OndrelAudioHandler>(std::move(scripted), clock, [this](int n) {
            draws << n;
            const int d = nextDraws.empty() ? 0 : nextDraws.front();
            if (!nextDraws.empty())
                nextDraws.pop_front();
            return d;
        });
        container = std::make_unique<state::ProviderContainer>();
        const QString support = home.file(QStringLiteral("support"));
        const QString temp = home.file(QStringLiteral("tmp"));
        container->overrideWithFactory(state::appPathsProvider, [support, temp](state::ProviderContainer &) {
            return std::make_shared<platform::FixedAppPaths>(support, temp);
        });
        container->overrideWithValue<platform::Clock>(state::clockProvider, clock);
        container->overrideWithValue(state::audioHandlerProvider, *handler);
        container->overrideWithFactory(state::libraryControllerProvider, [](state::ProviderContainer &c) {
            return std::make_shared<CountingLibraryController>(c.read(state::storageControllerProvider),
                                                               c.read(state::clockProvider));
        });
        container->overrideWithFactory(state::playbackControllerProvider, [this](state::ProviderContainer &c) {
            services::OndrelAudioHandler &h = c.read(state::audioHandlerProvider);
            return std::make_shared<state::PlaybackController>(c.read(state::libraryControllerProvider), h);
        });
        playback(); // before the storage opens
    }

    void restart()
    {
        shutDown();
        startUp();
        EXPECT_TRUE(opened());
    }

    state::StorageController &storages() { return container->read(state::storageControllerProvider); }
    CountingLibraryController &library()
    {
        return static_cast<CountingLibraryController &>(container->read(state::libraryControllerProvider));
    }
    state::PlaybackController &playback() { return container->read(state::playbackControllerProvider); }
    const state::PlaybackViewState &view() { return playback().state(); }
    models::LibraryContext savedContext() { return services::LibraryContextStore().load(storagePath); }

    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // Tracks "t0".."t<n-1>" with files in the storage; t0 is the newest, so the library (and
    // the scope of all tracks) lists them in this order. Returns them with their ids.
    QList<models::Track> seedTracks(int n)
    {
        QList<models::Track> tracks;
        for (int i = 0; i < n; ++i) {
            models::Track t;
            t.title = QStringLiteral("t%1").arg(i);
            t.path = QStringLiteral("t%1.mp3").arg(i);
            t.trackUid = newUuid();
            t.addedAt = models::timestampFromMicros((1000 - i) * 1'000'000LL);
            home.write(QStringLiteral("music/") + t.path, "x");
            tracks << t;
        }
        withDatabase([&](services::LibraryDatabase &db) {
            for (models::Track &t : tracks)
                t.id = db.putTrack(t);
        });
        return tracks;
    }

    void withDatabase(const std::function<void(services::LibraryDatabase &)> &work)
    {
        services::LibraryDatabase db;
        db.openDatabase(storagePath);
        work(db);
        db.closeDatabase();
    }

    void writeContext(const models::LibraryContext &context)
    {
        services::LibraryContextStore().save(storagePath, context);
    }

    // Selects the storage (the first time) and waits until the library has opened it and the
    // controller has restored its queue.
    bool open()
    {
        EXPECT_TRUE(waitUntil([this] { return !storages().state().isLoading; })); // app_settings.json read
        await(storages().addStorage(
            models::StorageInfo{newUuid(), storagePath, QStringLiteral("music"), false, std::nullopt}));
        return opened();
    }
    bool opened()
    {
        EXPECT_TRUE(waitUntil([this] { return !storages().state().isLoading; }));
        return waitUntil([&] {
            // Restoring a storage's context always applies its repeat mode.
            return library().state().storage && clock.activeTimerCount() >= 1 && !handler->isSettingQueue()
                   && engine->loopMode.has_value();
        });
    }

    // Reloads the library from the database, as a scan does after it wrote its changes.
    void reloadLibrary()
    {
        await(library().refreshStateFromDb());
        QCoreApplication::processEvents();
    }

    static QList<qint64> idsOf(const QList<models::Track> &tracks)
    {
        QList<qint64> ids;
        for (const models::Track &t : tracks)
            ids << t.id;
        return ids;
    }
    qint64 currentId() { return view().currentTrack ? view().currentTrack->id : -1; }
};

} // namespace ondrel::test
