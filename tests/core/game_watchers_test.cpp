/*
 * Checks the three ways a GameWatchers can end its threads: stop(), join() and destruction. The
 * watchers report through atomics that outlive them, and the test reads those right after the call
 * returns, so a call that came back before its threads ended could fail it.
 */
#include "core/game_watchers.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

using vmq::GameWatchers;

// A watcher that waits for its stop token only.
void wait_for_stop(std::stop_token token, std::atomic<int>& ended) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so only a stop request ends this wait, even one made before it
    // began.
    wake.wait(lock, token, [] { return false; });
    ++ended;
}

TEST(GameWatchers, StopEndsAndJoinsEveryWatcher) {
    std::atomic<int> ended{0};
    GameWatchers watchers;
    for (int i = 0; i < 3; ++i)
        watchers.start([&ended](std::stop_token token) { wait_for_stop(std::move(token), ended); });
    watchers.stop();
    EXPECT_EQ(ended.load(), 3);
}

TEST(GameWatchers, JoinWaitsForWatchersWithoutStoppingThem) {
    std::atomic<bool> asked_to_stop{false};
    std::atomic<bool> ended{false};
    GameWatchers watchers;
    watchers.start([&](std::stop_token token) {
        std::this_thread::yield();
        // Stored before the watcher ends, so the value is settled once join() returns.
        asked_to_stop = token.stop_requested();
        ended = true;
    });
    watchers.join();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(asked_to_stop.load());
}

TEST(GameWatchers, DestructionStopsWhatIsStillWatched) {
    std::atomic<int> ended{0};
    {
        GameWatchers watchers;
        watchers.start([&ended](std::stop_token token) { wait_for_stop(std::move(token), ended); });
    }
    EXPECT_EQ(ended.load(), 1);
}

} // namespace
