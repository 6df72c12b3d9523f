#pragma once
// Runs a piece of work under a time-out. When the time runs out first, the work is
// abandoned: its abort flag is raised (a request polls it and stops early) and its
// result, whenever it comes, is dropped. The work runs on the task pool, so it must
// own everything it touches (capture by value), since the caller may be gone.

#include "core/tasks.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace vmq {

// `work` is called as work(const std::atomic<bool>& abort). Answers its result, or
// nothing when `limit` elapsed first; a result ready at the very moment of the
// time-out is taken.
template <class F>
auto run_with_timeout(TaskPool& pool, std::chrono::milliseconds limit, F work)
    -> std::optional<std::invoke_result_t<F&, const std::atomic<bool>&>> {
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto result = pool.submit([abort, work = std::move(work)]() mutable { return work(*abort); });
    if (result.wait_for(limit) == std::future_status::ready)
        return result.get();
    abort->store(true);
    return std::nullopt;
}

} // namespace vmq
