#pragma once
// The per-game operation guard: proof that one game on one platform is under one
// exclusive operation (an install, a save change, a check, a launched copy).
// While a guard lives its key stays in AppState's busy set and an advisory lock on
// a file of the data folder is held, so a second launcher process (vmq-run beside
// the window) cannot work on the same game at once either.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "saves/file_io.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace vmq {

inline constexpr std::string_view game_busy_text =
    "Close the game or wait for its current operation to finish.";
inline constexpr std::string_view restore_pending_text =
    "An interrupted save restore needs recovery. Open Save backups to recover it.";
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

// Admits one operation on the game or refuses it with one text. Admissions of all
// games are serialized: the busy set stays locked through the running-game check.
// `skip_restore_check` is set only by the recovery of an interrupted restore.
// A game whose folder a process holds is refused with game_running_text followed
// by the name and id of each such process.
Result<GameOperationGuard> begin_game_operation(const App& app, const BusyGames& busy, std::string_view slug,
                                                std::string_view platform, bool skip_restore_check);

} // namespace vmq
