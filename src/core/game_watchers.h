#pragma once
// The threads that watch launched games. They use the state and the App, so the
// runtime stops them when the launcher closes (their games run on, unwatched) and
// joins them before either goes.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace vmq {

class GameWatchers {
  public:
    GameWatchers() = default;
    GameWatchers(const GameWatchers&) = delete;
    GameWatchers& operator=(const GameWatchers&) = delete;
    ~GameWatchers() { stop(); }

    // Runs `watch(std::stop_token)` on a thread of its own; it must return soon after
    // its token is asked to stop. Throws std::system_error when no thread can start,
    // after `watch` is gone.
    template <class Watch> void start(Watch watch) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread([watch = std::move(watch), done](std::stop_token token) mutable {
            watch(std::move(token));
            done->store(true);
        });
        std::lock_guard lock(mutex_);
        reap_finished();
        watchers_.push_back(Watcher{std::move(thread), std::move(done)});
    }

    // Waits until every watcher, also one started meanwhile, has returned.
    void join();
    // Asks every watcher to stop, then waits for them.
    void stop();

  private:
    struct Watcher {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Joins the watchers that have returned; call with the mutex held.
    void reap_finished();
    // Takes every watcher out, asking each to stop first when `ask_stop`.
    std::list<Watcher> take_all(bool ask_stop);

    std::mutex mutex_;
    std::list<Watcher> watchers_;
};

} // namespace vmq
