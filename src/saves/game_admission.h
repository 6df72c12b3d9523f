#pragma once
// The launcher's rules for starting an operation on an installed game (an
// install, a save change, a check, a launch): the per-game guard, once no
// interrupted save restore waits for recovery and no process runs from the game's
// install folder.

#include "common/result.h"
#include "core/app.h"
#include "core/game_guard.h"

#include <string_view>

namespace vmq {

inline constexpr std::string_view restore_pending_text =
    "An interrupted save restore needs recovery. Open Save backups to recover it.";

// `skip_restore_check` is set only by the recovery of an interrupted restore. A
// game without an install record, or whose folder is gone, needs no running check.
Result<GameOperationGuard> begin_game_operation(const App& app, const BusyGames& busy, std::string_view slug,
                                                std::string_view platform, bool skip_restore_check);

} // namespace vmq
