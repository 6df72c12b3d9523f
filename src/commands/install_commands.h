#pragma once
// The three install commands of the pages: install or update one game into a
// folder (the automatic save backup first, then the install pipeline, then the
// install record), cancel a running install, and remove what an install that
// never completed wrote.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "records/answers.h"

#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view offline_install_text = "Reconnect to download or update games.";
inline constexpr std::string_view discard_while_installing_text =
    "This folder is being installed into. Cancel that install before removing it.";

// The installed version. The game's guard is held from admission to the answer;
// the pre-update backup runs on the blocking pool and is never cut short: a cancel
// meanwhile is honoured after it, before anything is downloaded. Once offline, the
// session and the guard have admitted it, the slug must be able to name a folder
// (core/game_slug.h) and `install_dir` must keep check_folder_argument, both before
// any request; the folder is recorded exactly as given.
// While the game's install runs, a second call is refused by the guard, except from
// pages loaded after the ones that started it went (see mark_install_pages_gone)
// and into the same folder: that call takes the install
// over, before any other check, since nothing new starts. It is sent the install's
// last event of each name again at once, and answers what the install answers,
// once the game is free.
Result<std::string> install_game(App& app, AppState& state, std::string slug, std::string platform,
                                 std::string install_dir);

// The installs that run while no page awaits them, for the pages to take over.
std::vector<InstallInProgress> installs_without_pages(AppState& state);

// Sets the cancel flag of the game's running install, if there is one.
void cancel_install(AppState& state, std::string slug, std::string platform);

// Removes what the launcher wrote for an install into the folder (found with its
// links resolved; a link given stays) that never completed: only what the
// folder's delivered record names, and the folders the install made once empty
// (partial_install.h). A folder without that record loses nothing. Nothing is
// removed from a folder that is missing, holds a valid game marker, or is (or
// holds) the folder of an install record (a damaged marker must not cost a whole
// game). The folder of a running install is discarded by that install once it has
// ended without completing (the pages that asked may be gone by then); refused: a
// folder that breaks check_folder_argument, and one that holds the folder of a
// running install.
Result<void> discard_partial(App& app, AppState& state, std::string install_dir);

} // namespace vmq
