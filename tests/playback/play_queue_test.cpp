// PlayQueue: where next and previous go, and the one random source behind every shuffle.
#include "services/audio/play_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>

namespace ondrel::services {
namespace {

using models::RepeatMode;
using models::Track;

// Only the id is set; these tests tell tracks apart by id and by place in the list.
QList<Track> tracksWithIds(std::initializer_list<qint64> ids)
{
    QList<Track> tracks;
    for (qint64 id : ids) {
        Track t;
        t.id = id;
        tracks << t;
    }
    return tracks;
}

// A source that answers the scripted draws in turn (0 once they run out) and records each n.
struct ScriptedDraws
{
    std::deque<int> answers;
    QList<int> asked;
    // The returned source captures this object, so a ScriptedDraws must outlive the queue that
    // draws from it. The tests declare it before the queue for that reason.
    PlayRandom random()
    {
        return PlayRandom([this](int n) {
            asked << n;
            // front() on an empty deque is undefined, so the emptiness check has to come before
            // both the read and the pop.
            const int answer = answers.empty() ? 0 : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return answer;
        });
    }
};

struct StepCase
{
    const char *name;
    RepeatMode repeat;
    int current;
    // nullopt means there is no entry to step to in that direction.
    std::optional<int> next;
    std::optional<int> previous;
};
class PlayQueueStepTest : public ::testing::TestWithParam<StepCase>
{};

TEST_P(PlayQueueStepTest, NextAndPreviousFollowTheQueueOrderAndTheRepeatMode)
{
    const StepCase &c = GetParam();
    PlayQueue queue;
    queue.replace(tracksWithIds({5, 6, 7}), c.current);
    queue.setRepeatMode(c.repeat);
    EXPECT_EQ(queue.nextIndex(), c.next);
    EXPECT_EQ(queue.previousIndex(), c.previous);
}

// With three entries, repeat all wraps 2 to 0 and 0 to 2. Repeat one stops at both ends but still
// steps between neighbours, such as 2 back to 1.
INSTANTIATE_TEST_SUITE_P(Cases, PlayQueueStepTest,
                         ::testing::Values(StepCase{"MiddleUnderAll", RepeatMode::all, 1, 2, 0},
                                           StepCase{"EndsWrapUnderAll", RepeatMode::all, 2, 0, 1},
                                           StepCase{"FirstWrapsBackUnderAll", RepeatMode::all, 0, 1, 2},
                                           StepCase{"LastStopsUnderOne", RepeatMode::one, 2, std::nullopt, 1},
                                           StepCase{"FirstStopsBackUnderOne", RepeatMode::one, 0, 1, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PlayQueue, AnEmptyQueueGoesNowhere)
{
    PlayQueue queue;
    queue.setShuffleEnabled(true);
    EXPECT_EQ(queue.nextIndex(), std::nullopt);
    EXPECT_EQ(queue.previousIndex(), std::nullopt);
    // With no entries the result is still 0, so a clamped index alone does not prove that an entry
    // exists there.
    EXPECT_EQ(queue.clamped(4), 0);
}

TEST(PlayQueue, ShuffleNextDrawsAnyEntryButPreviousStaysInQueueOrder)
{
    ScriptedDraws draws;
    draws.answers = {2, 2, 0};
    PlayQueue queue(draws.random());
    queue.replace(tracksWithIds({5, 6, 7}), 2);
    queue.setShuffleEnabled(true);
    // In queue order, repeat one would stop next at entry 2, the last. Shuffle takes precedence,
    // so next still yields a draw.
    queue.setRepeatMode(RepeatMode::one);
    EXPECT_EQ(queue.nextIndex(), 2) << "the current entry may come again";
    EXPECT_EQ(queue.nextIndex(), 2);
    EXPECT_EQ(queue.nextIndex(), 0);
    // Each n is the full queue size, so the current entry is among the candidates.
    EXPECT_EQ(draws.asked, (QList<int>{3, 3, 3}));
    EXPECT_EQ(queue.previousIndex(), 1);
    EXPECT_EQ(draws.asked.size(), 3) << "previous draws nothing";
}

TEST(PlayQueue, ShuffleOrdersComeFromTheSameSourceWithTheGivenFirstInFront)
{
    // Fisher-Yates over 5: draws from [0,5), [0,4), [0,3), [0,2).
    ScriptedDraws draws;
    draws.answers = {0, 0, 0, 0};
    PlayQueue queue(draws.random());
    // 0 1 2 3 4 -> swap(4,0) 4 1 2 3 0 -> swap(3,0) 3 1 2 4 0 -> swap(2,0) 2 1 3 4 0 -> swap(1,0) 1 2 3 4 0
    EXPECT_EQ(queue.drawShuffleOrder(5, std::nullopt), (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(draws.asked, (QList<int>{5, 4, 3, 2}));
    // The given first goes to the front (swapped with the entry there).
    EXPECT_EQ(queue.drawShuffleOrder(5, 3), (std::vector<int>{3, 2, 1, 4, 0}));
    EXPECT_EQ(queue.shuffleOrder(), (std::vector<int>{3, 2, 1, 4, 0}));
    EXPECT_EQ(queue.drawShuffleOrder(0, std::nullopt), std::vector<int>{});
}

TEST(PlayQueue, ThePlatformSourceDrawsPermutationsWithTheFirstInFront)
{
    PlayQueue queue;
    for (int round = 0; round < 50; ++round) {
        // The source is random, so many rounds check what must hold for any draw: 4 leads, and
        // sorting gives 0 to 6 with none lost or doubled.
        std::vector<int> order = queue.drawShuffleOrder(7, 4);
        ASSERT_EQ(order.front(), 4);
        std::sort(order.begin(), order.end());
        std::vector<int> all(7);
        std::iota(all.begin(), all.end(), 0);
        ASSERT_EQ(order, all);
    }
}

TEST(PlayQueue, ReplacingClampsTheIndexAndHoldsTellsWhatIsLoaded)
{
    PlayQueue queue;
    EXPECT_TRUE(queue.holds({}));
    // replace() hands back the former tracks, none at first and three on the next call. Index 9 is
    // clamped to 2, and -3 to 0.
    const QList<Track> previous = queue.replace(tracksWithIds({5, 6, 7}), 9);
    EXPECT_TRUE(previous.isEmpty());
    EXPECT_EQ(queue.currentIndex(), 2);
    EXPECT_TRUE(queue.holds({5, 6, 7}));
    // Both the order and the length must match, so neither a reordered list nor a prefix counts as
    // held.
    EXPECT_FALSE(queue.holds({5, 7, 6}));
    EXPECT_FALSE(queue.holds({5, 6}));
    EXPECT_EQ(queue.replace(tracksWithIds({8}), -3).size(), 3);
    EXPECT_EQ(queue.currentIndex(), 0);
    EXPECT_EQ(queue.setVolume(1.7), 1.0);
    EXPECT_EQ(queue.setVolume(-0.2), 0.0);
    EXPECT_EQ(queue.volume(), 0.0);
}

} // namespace
} // namespace ondrel::services
