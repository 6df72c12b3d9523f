#include "core/game_watchers.h"

namespace vmq {

void GameWatchers::reap_finished() {
    watchers_.remove_if([](const Watcher& w) { return w.done->load(); });
}

std::list<GameWatchers::Watcher> GameWatchers::take_all(bool ask_stop) {
    std::lock_guard lock(mutex_);
    if (ask_stop) {
        for (Watcher& w : watchers_)
            w.thread.request_stop();
    }
    return std::exchange(watchers_, {});
}

void GameWatchers::join() {
    // Joined outside the lock, so that a launch meanwhile need not wait for them.
    for (auto taken = take_all(false); !taken.empty(); taken = take_all(false)) {
        for (Watcher& w : taken)
            w.thread.join();
    }
}

void GameWatchers::stop() {
    for (auto taken = take_all(true); !taken.empty(); taken = take_all(true)) {
        for (Watcher& w : taken)
            w.thread.join();
    }
}

} // namespace vmq
