/*
 * Runs queued jobs on threads started on demand. spawn appends a job under the mutex and wakes a
 * worker, which takes the oldest one, runs it with the mutex released and comes back for more.
 */
#include "core/tasks.h"

#include "common/log.h"
#include "common/thread_abort.h"

#include <exception>
#include <string>
#include <system_error>

namespace vmq {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
    quitting_.store(true);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined without the mutex, which the workers need to drain the queue.
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::spawn(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // A new thread only when every existing one is busy, so idle threads are reused.
    // Without any thread the job could never run, so that failure goes to the caller.
    if (idle_ <= queue_.size() && threads_.size() < max_threads_) {
        // One idle worker with one job already queued is spoken for (1 <= 1), so another thread
        // starts. If that fails while others exist, the job waits for one of them.
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (threads_.empty())
                throw;
        }
    }
    queue_.push_back(std::move(job));
    wake_.notify_one();
}

std::size_t WorkerPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerPool::work() {
    set_thread_abort(&quitting_);
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        // An empty queue after the wait means stopping; jobs still queued run first.
        if (queue_.empty())
            return;
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            log_line(std::string("background job failed: ") + e.what());
        } catch (...) {
            log_line("background job failed with an unknown exception");
        }
        lock.lock();
    }
}

} // namespace vmq
