#pragma once
// The two worker pools. The task pool runs asynchronous commands and all HTTP; the
// blocking pool runs long file work (save backups, delta patches) so it never
// starves the tasks. Both start threads on demand up to their limit and keep them;
// beyond the limit, jobs wait in order. Jobs run detached: nothing waits for them
// unless the caller keeps the future of `submit`. HTTP requests made by a job end
// as abandoned once the pool is being destroyed: nobody reads their replies then,
// and a site that never answers must not keep the program from quitting.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vmq {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t max_threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Abandons the HTTP requests of its jobs, runs every job already queued (their
    // requests fail at once), then joins the threads.
    ~WorkerPool();

    // Queues a job. An exception that escapes it is reported on standard error and
    // dropped: a detached job has no one to hand it to.
    void spawn(std::function<void()> job);

    // Queues a job whose result (or exception) the caller collects from the future.
    template <class F> std::future<std::invoke_result_t<F&>> submit(F work) {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> result = task->get_future();
        spawn([task] { (*task)(); });
        return result;
    }

    std::size_t thread_count() const;

  private:
    void work();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    // Every worker thread's request abort flag.
    std::atomic<bool> quitting_{false};
};

class TaskPool : public WorkerPool {
  public:
    // Many requests may wait on the network at once (an install alone runs up to
    // 24 downloads), so the limit is generous.
    TaskPool() : WorkerPool(128) {}
};

class BlockingPool : public WorkerPool {
  public:
    BlockingPool() : WorkerPool(32) {}
};

} // namespace vmq
