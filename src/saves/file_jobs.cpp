#include "saves/file_jobs.h"

#include "common/file_system.h"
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
#include <unistd.h>

namespace vmq {

namespace {

// What the calling thread and its helpers share. A helper holds it by shared
// pointer, since it may start only after the caller has finished and returned.
struct JobRun {
    const std::function<Result<void>(std::size_t)>* job = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};

    std::mutex mutex;
    std::condition_variable helper_left;
    std::size_t helping = 0;
    // Set once the caller has stopped taking jobs; later helpers leave at once.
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
            // An exception must not leave a helper counted forever.
            try {
                Result<void> done = (*job)(index);
                if (!done.ok())
                    record(index, done.err());
            } catch (const std::exception& e) {
                record(index, fail(exception_text(e, "a save file")));
            }
        }
    }

    void help() {
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            ++helping;
        }
        work();
        std::lock_guard lock(mutex);
        --helping;
        helper_left.notify_all();
    }
};

} // namespace

Result<void> run_file_jobs(BlockingPool* pool, std::size_t count, std::size_t at_once,
                           const std::function<Result<void>(std::size_t)>& job) {
    auto run = std::make_shared<JobRun>();
    run->job = &job;
    run->count = count;
    const std::size_t helpers =
        pool == nullptr || count == 0 ? 0 : std::min(std::max<std::size_t>(at_once, 1), count) - 1;
    for (std::size_t h = 0; h < helpers; ++h) {
        try {
            pool->spawn([run] { run->help(); });
        } catch (const std::exception&) {
            break; // fewer helpers; the calling thread still does every job left
        }
    }
    run->work();
    std::unique_lock lock(run->mutex);
    run->closed = true;
    run->helper_left.wait(lock, [&] { return run->helping == 0; });
    if (run->failure)
        return *run->failure;
    return ok();
}

Result<void> flush_files(BlockingPool* pool, const std::vector<std::filesystem::path>& files,
                         std::size_t at_once) {
    return run_file_jobs(pool, files.size(), at_once, [&](std::size_t k) -> Result<void> {
        UniqueFd fd(::open(files[k].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return fail(os_error_text(errno));
        return flush_file(fd.get());
    });
}

} // namespace vmq
