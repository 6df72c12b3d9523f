#include "saves/file_jobs.h"

#include "common/os_error.h"
#include "saves/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vmq {

Result<void> run_file_jobs(std::size_t count, std::size_t workers,
                           const std::function<Result<void>(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<std::size_t> failed_index;
    std::optional<Error> failure;

    auto work = [&] {
        while (!failed.load()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            Result<void> done = job(index);
            if (done.ok())
                continue;
            std::lock_guard lock(mutex);
            if (!failed_index || index < *failed_index) {
                failed_index = index;
                failure = done.err();
            }
            failed.store(true);
        }
    };

    const std::size_t threads = std::min(std::max<std::size_t>(workers, 1), std::max<std::size_t>(count, 1));
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
    }
    if (failure)
        return *failure;
    return ok();
}

Result<void> flush_files(const std::vector<std::filesystem::path>& files, std::size_t threads) {
    return run_file_jobs(files.size(), threads, [&](std::size_t k) -> Result<void> {
        saves::UniqueFd fd(::open(files[k].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0)
            return fail(os_error_text(errno));
        return ok();
    });
}

} // namespace vmq
