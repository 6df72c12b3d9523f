#pragma once
// The launcher's one piece of shared mutable state, and the key that names a game
// on a platform. Built once at start, never copied, alive until the process ends.
// Each guarded field has a mutex of its own; never hold two of them at once.

#include "common/result.h"
#include "core/game_watchers.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What pages that come back to a running install need of it: the last event of
// each name it sent (its progress so far) and, once it has one, its answer.
class InstallWatch {
  public:
    void note_event(const std::string& event, std::string payload_json);
    // Event name and payload, one per name.
    std::vector<std::pair<std::string, std::string>> last_events() const;
    // The first answer stays; later ones are dropped.
    void finish(const Result<std::string>& answer);
    // Blocks until the install has answered.
    Result<std::string> wait() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    std::map<std::string, std::string> last_;
    std::optional<Result<std::string>> answer_;
};

// An install or update in progress: the flag that cancels it, the game and the
// folder it writes to, exactly as the pages gave them, and its watch.
struct RunningInstall {
    SharedFlag cancel;
    std::string slug;
    std::string platform;
    std::string folder;
    std::shared_ptr<InstallWatch> watch = std::make_shared<InstallWatch>();
    // The pages that awaited its answer are gone (the web process died, or a new
    // document replaced them); pages loaded since may take it over
    // (commands/install_commands.h).
    bool pages_gone = false;
    // Raised by a discard asked for while the install runs: what it wrote goes once
    // it has ended without completing.
    SharedFlag discard = std::make_shared<std::atomic<bool>>(false);
};

// An install or update that waits in the pages' queue, or a repair that a Verify
// found due: pages loaded later queue it again.
struct WaitingInstall {
    std::string slug;
    std::string platform;
    std::string folder;

    bool operator==(const WaitingInstall&) const = default;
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
    // What waits to be installed, oldest first (commands/waiting_installs.h).
    Guarded<std::vector<WaitingInstall>> waiting_installs;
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

// Marks every running install as awaited by no page: called when new pages replace
// the old ones (a reload, or the web process died).
void mark_install_pages_gone(AppState& state);

// The slug, "|" and the platform, both exactly as given (no folding, no trimming).
std::string game_key(std::string_view slug, std::string_view platform);

} // namespace vmq
