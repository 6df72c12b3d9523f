#include "saves/file_jobs.h"

#include "common/os_error.h"
#include "core/tasks.h"
#include "saves/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vmq {
namespace {

// Shared by the caller and its helpers. A helper touches `job` (which lives on the
// caller's stack) only after it joined while the caller still waits for joiners.
struct JobRun {
    const std::function<Result<void>(std::size_t)>* job = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable left;
    std::size_t joined = 0;
    bool closed = false;
    std::optional<std::size_t> failed_index;
    std::optional<Error> failure;

    void record(std::size_t index, Error error) {
        std::lock_guard lock(mutex);
        if (!failed_index || index < *failed_index) {
            failed_index = index;
            failure = std::move(error);
        }
        failed.store(true);
    }

    void work() {
        while (!failed.load()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            try {
                Result<void> done = (*job)(index);
                if (!done.ok())
                    record(index, done.err());
            } catch (const std::exception& e) {
                record(index, fail(e.what()));
            }
        }
    }

    void help() {
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            ++joined;
        }
        work();
        std::lock_guard lock(mutex);
        --joined;
        left.notify_all();
    }

    // No helper joins after this; waits for those that did.
    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        left.wait(lock, [&] { return joined == 0; });
    }
};

} // namespace

Result<void> run_file_jobs(std::size_t count, std::size_t workers,
                           const std::function<Result<void>(std::size_t)>& job, BlockingPool* pool) {
    auto run = std::make_shared<JobRun>();
    run->job = &job;
    run->count = count;
    const std::size_t threads = std::min(std::max<std::size_t>(workers, 1), std::max<std::size_t>(count, 1));
    std::vector<std::jthread> own;
    for (std::size_t t = 1; t < threads; ++t) {
        if (pool != nullptr)
            pool->spawn([run] { run->help(); });
        else
            own.emplace_back([run] { run->help(); });
    }
    run->work();
    run->close();
    if (run->failure)
        return *run->failure;
    return ok();
}

Result<void> flush_files(const std::vector<std::filesystem::path>& files, std::size_t threads,
                         BlockingPool* pool) {
    return run_file_jobs(
        files.size(), threads,
        [&](std::size_t k) -> Result<void> {
            saves::UniqueFd fd(::open(files[k].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd || ::fsync(fd.get()) != 0)
                return fail(os_error_text(errno));
            return ok();
        },
        pool);
}

} // namespace vmq
