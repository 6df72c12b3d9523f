// Files in flight on the blocking pool: the work gets done even when every pool
// thread is taken (a backup is itself a pool job), and a failure is reported by
// the lowest index that failed.
#include "core/tasks.h"
#include "saves/file_jobs.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace vmq {
namespace {

TEST(FileJobs, FinishOnTheCallingThreadWhenEveryPoolThreadIsTaken) {
    // Declared before the pool, so that they outlive the pool's threads, which may
    // still be leaving release.wait() when the test ends.
    std::latch release(1);
    std::atomic<int> taken{0};
    BlockingPool pool;
    for (int i = 0; i < 32; ++i)
        pool.spawn([&] {
            ++taken;
            release.wait();
        });
    while (taken.load() < 32)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::atomic<int>> runs(200);
    Result<void> done = run_file_jobs(&pool, runs.size(), 8, [&](std::size_t k) -> Result<void> {
        ++runs[k];
        return ok();
    });
    release.count_down();
    EXPECT_TRUE(done.ok());
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count.load(), 1);
}

TEST(FileJobs, LowestFailedIndexIsTheAnswer) {
    BlockingPool pool;
    for (BlockingPool* where : {static_cast<BlockingPool*>(nullptr), &pool}) {
        Result<void> done = run_file_jobs(where, 500, 8, [](std::size_t k) -> Result<void> {
            if (k >= 10)
                return fail(std::to_string(k));
            return ok();
        });
        EXPECT_EQ(done.error(), "10");
    }
}

} // namespace
} // namespace vmq
