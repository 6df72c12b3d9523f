#pragma once
// The launcher's one piece of shared mutable state, and the key that names a game
// on a platform. Built once at start, never copied, alive until the process ends.
// Each guarded field has a mutex of its own; never hold two of them at once.

#include "core/game_watchers.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vmq {

// A value together with the mutex that guards it. Lock `mutex` for as long as the
// work on `value` needs, e.g. `std::lock_guard lock(state.token.mutex);`.
template <class T> struct Guarded {
    std::mutex mutex;
    T value{};
};

// A cancel or stop flag, shared by its map entry and the worker that watches it;
// the flag can outlive the entry.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// An install or update in progress: the flag that cancels it and the folder it
// writes to, exactly as the pages gave it.
struct RunningInstall {
    SharedFlag cancel;
    std::string folder;
};

struct AppState {
    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The account's bearer token; none means "not logged in".
    Guarded<std::optional<std::string>> token;
    // Keys of the games under an exclusive operation or running from the launcher.
    // Shared so that a guard holding its own handle can end on any thread, even late.
    std::shared_ptr<Guarded<std::set<std::string>>> busy_games =
        std::make_shared<Guarded<std::set<std::string>>>();
    // Every install or update in progress, by game key.
    Guarded<std::map<std::string, RunningInstall>> install_jobs;
    // Stop flag of every launched game not yet seen to end, by game key.
    Guarded<std::map<std::string, SharedFlag>> running;
    GameWatchers watchers;
    // Raised by successful pairings and by logouts; only grows.
    std::atomic<std::uint64_t> session_generation{0};
    // Set while the library shown comes from the offline cache or the site refused the session.
    std::atomic<bool> offline{false};
    // Held for every read-modify-write of "installed.json": it guards the file on
    // disk, so two changes at once cannot lose one of them.
    std::mutex install_records;
    // Held while a launcher update installs: two at once would share the download
    // and the staging folder, and one could swap in the other's half-unpacked tree.
    std::mutex update_install;
};

// The slug, "|" and the platform, both exactly as given (no folding, no trimming).
std::string game_key(std::string_view slug, std::string_view platform);

} // namespace vmq
