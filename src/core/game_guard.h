#pragma once
// The per-game operation guard: proof that one game on one platform is under one
// exclusive operation (an install, a save change, a check, a launched copy).
// While a guard lives its key stays in AppState's busy set and an advisory lock on
// a file of the data folder is held, so a second launcher process (vmq-run beside
// the window) cannot work on the same game at once either.

#include "common/result.h"
#include "common/unique_fd.h"
#include "core/app.h"
#include "core/app_state.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace vmq {

inline constexpr std::string_view game_busy_text =
    "Close the game or wait for its current operation to finish.";
inline constexpr std::string_view game_running_text =
    "Close all running copies of this game before changing its files or saves.";
inline constexpr std::string_view running_check_failed_text =
    "Could not check whether the game is running. No saves were changed.";

using BusyGames = std::shared_ptr<Guarded<std::set<std::string>>>;

// Move-only; the game is busy for exactly as long as this value lives, on
// whichever thread it ends.
class GameOperationGuard {
  public:
    GameOperationGuard(std::string key, BusyGames busy, UniqueFd lock);
    GameOperationGuard(GameOperationGuard&&) noexcept = default;
    GameOperationGuard& operator=(GameOperationGuard&&) = delete;
    GameOperationGuard(const GameOperationGuard&) = delete;
    GameOperationGuard& operator=(const GameOperationGuard&) = delete;
    ~GameOperationGuard();

    const std::string& key() const { return key_; }

  private:
    std::string key_;
    BusyGames busy_;
    UniqueFd lock_;
};

// What else must hold before a game is admitted; it runs while admissions of all
// games are serialized, after the busy check and the file lock.
using AdmissionCheck = std::function<Result<void>()>;

// Admits one operation on the game or refuses it with one text: game_busy_text
// while this or another launcher process works on it, else the check's failure.
Result<GameOperationGuard> acquire_game_guard(const App& app, const BusyGames& busy, std::string_view slug,
                                              std::string_view platform, const AdmissionCheck& check);

// Refuses with game_running_text, followed by the name and id of each process,
// while any process runs from the folder; a folder that is gone needs no check.
Result<void> check_not_running(const std::filesystem::path& folder);

} // namespace vmq
