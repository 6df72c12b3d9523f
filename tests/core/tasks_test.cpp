/*
 * Exercises the two thread pools and run_with_timeout: how many jobs run at once, what becomes of
 * exceptions, and what happens to queued or late work when a pool or a caller gives up. Jobs
 * report through counters, promises and shared flags. Where a broken pool could block, the tests
 * mostly use bounded waits and generous limits.
 */
#include "api/http.h"
#include "core/tasks.h"
#include "core/timeout.h"
#include "fake_site/fake_site.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vmq {
namespace {

using namespace std::chrono_literals;

// Jobs that wait for one another only finish if the pool gives each its own thread.
// Each waits a bounded time, so a pool that queues them fails the test instead of
// hanging it.
TEST(TaskPool, RunsWaitingJobsAtOnce) {
    constexpr int jobs = 30;
    std::mutex mutex;
    std::condition_variable changed;
    // Both counters are guarded by the mutex while jobs run; the last check reads one without it,
    // after the pool's scope has closed.
    int started = 0;
    int met = 0;
    {
        TaskPool pool;
        for (int i = 0; i < jobs; ++i)
            pool.spawn([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                // The wait gives up the lock so that the next job can count itself. The thirtieth
                // finds the condition true at once, and its notification wakes the others.
                if (changed.wait_for(lock, 10s, [&] { return started == jobs; }))
                    ++met;
            });
    }
    EXPECT_EQ(met, jobs);
}

TEST(WorkerPool, QueuesBeyondItsLimit) {
    WorkerPool pool(2);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i)
        pool.spawn([&] {
            int now = ++running;
            int seen = most.load();
            // Raises the maximum without a lock. With now 2 and seen 1 the exchange stores 2; if
            // another job stored 2 first, the failed exchange reloads seen as 2 and the loop ends.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // The pause makes jobs overlap; without it one could end before the next begins, and
            // the maximum might stay at 1.
            std::this_thread::sleep_for(5ms);
            --running;
            ++finished;
        });
    // The counters are declared after the pool and so are destroyed before it. All jobs must be
    // done with them by here, which is why each job counts itself finished last.
    while (finished.load() < 8)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(most.load(), 2);
    EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(WorkerPool, SurvivesAThrowingJob) {
    WorkerPool pool(1);
    pool.spawn([] { throw std::runtime_error("boom"); });
    // With a single worker, the 7 can only come back if that thread outlived the exception.
    EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

TEST(WorkerPool, SubmitHandsBackTheException) {
    WorkerPool pool(1);
    auto result = pool.submit([]() -> int { throw std::runtime_error("bad"); });
    EXPECT_THROW(result.get(), std::runtime_error);
}

TEST(WorkerPool, FinishesQueuedJobsBeforeItEnds) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(1);
        for (int i = 0; i < 20; ++i)
            pool.spawn([&] {
                std::this_thread::sleep_for(1ms);
                ++done;
            });
    }
    // One worker needs at least 20 ms for these jobs, so many are still queued when the pool's
    // destruction begins.
    EXPECT_EQ(done.load(), 20);
}

// Quitting destroys the pools: a request that the site never answers is abandoned
// then instead of holding the program open, and a queued one is not sent at all.
TEST(WorkerPool, EndingAbandonsTheRequestsOfItsJobs) {
    test::FakeSite site;
    site.route("GET", "/slow", [](const test::Call&) { return test::Reply::text("late"); });
    site.set_fault("GET", "/slow", {.hold = true});
    http::Request request;
    request.url = site.origin() + "/slow";
    std::promise<http::FailureKind> held;
    std::promise<http::FailureKind> queued;
    auto fetch_into = [request](std::promise<http::FailureKind>& outcome) {
        http::Client client;
        auto reply = client.fetch(request);
        // An answered request is recorded as stopped, which differs from the aborted that both
        // checks expect.
        outcome.set_value(reply.ok() ? http::FailureKind::stopped : reply.failure().kind);
    };
    auto pool = std::make_unique<WorkerPool>(1);
    pool->spawn([&] { fetch_into(held); });
    pool->spawn([&] { fetch_into(queued); });
    // Once the site holds the first request, the only worker is busy and the second job must still
    // be queued.
    ASSERT_TRUE(site.wait_held(1));

    // Destruction runs on another thread so that the test can put a limit on it.
    auto ended = std::async(std::launch::async, [&pool] { pool.reset(); });
    const bool ended_in_time = ended.wait_for(30s) == std::future_status::ready;
    // Released before the assertion, so that a pool which did wait for the reply can finish and
    // ended.wait() returns.
    site.release();
    ended.wait();
    ASSERT_TRUE(ended_in_time) << "the pool waited for the held reply";
    EXPECT_EQ(held.get_future().get(), http::FailureKind::aborted);
    EXPECT_EQ(queued.get_future().get(), http::FailureKind::aborted);
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST(RunWithTimeout, TakesAResultThatCameInTime) {
    TaskPool pool;
    auto result = run_with_timeout(pool, 5s, [](const std::atomic<bool>&) { return 42; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 42);
}

// A late request is abandoned: the caller goes on at the time-out and the work
// sees its abort flag raised.
TEST(RunWithTimeout, AbandonsLateWorkThroughItsAbortFlag) {
    TaskPool pool;
    // Shared with the work, which may still be running after run_with_timeout has returned.
    auto saw_abort = std::make_shared<std::atomic<bool>>(false);
    auto started = std::chrono::steady_clock::now();
    auto result = run_with_timeout(pool, 50ms, [saw_abort](const std::atomic<bool>& abort) {
        auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!abort.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        saw_abort->store(abort.load());
        return 1;
    });
    EXPECT_FALSE(result.has_value());
    // Five seconds lies between the 50 ms limit and the 10 s after which the work gives up by
    // itself, so a caller that waited for the work would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!saw_abort->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(saw_abort->load());
}

} // namespace
} // namespace vmq
