#pragma once
// The three install commands of the pages: install or update one game into a
// folder (the automatic save backup first, then the install pipeline, then the
// install record), cancel a running install, and delete the folder of an install
// that never completed.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"

#include <string>
#include <string_view>

namespace vmq {

inline constexpr std::string_view offline_install_text = "Reconnect to download or update games.";
inline constexpr std::string_view relative_install_dir_text = "The install folder must be an absolute path.";
inline constexpr std::string_view discard_while_installing_text =
    "This folder is being installed into. Cancel that install before removing it.";

// The installed version. The game's guard is held from admission to the answer;
// the pre-update backup runs on the blocking pool and is never cut short: a cancel
// meanwhile is honoured after it, before anything is downloaded. `install_dir` must
// be absolute (a relative one would resolve against whatever folder the launcher
// works in later) and is recorded exactly as given.
Result<std::string> install_game(App& app, AppState& state, std::string slug, std::string platform,
                                 std::string install_dir);

// Sets the cancel flag of the game's running install, if there is one.
void cancel_install(AppState& state, std::string slug, std::string platform);

// Deletes the folder unless it is missing, holds a valid game marker, is (or holds)
// the folder of an install record (a damaged marker must not cost a whole game), or
// is (or holds) the folder of an install that is running, which is refused.
Result<void> discard_partial(App& app, AppState& state, std::string install_dir);

} // namespace vmq
