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
inline constexpr std::string_view discard_while_installing_text =
    "This folder is being installed into. Cancel that install before removing it.";
inline constexpr std::string_view discard_without_traces_text =
    "This folder holds no unfinished install by the launcher, so nothing was removed.";

// The installed version. The game's guard is held from admission to the answer;
// the pre-update backup runs on the blocking pool and is never cut short: a cancel
// meanwhile is honoured after it, before anything is downloaded. Once offline, the
// session and the guard have admitted it, the slug must be able to name a folder
// (core/game_slug.h) and `install_dir` must keep check_folder_argument, both before
// any request; the folder is recorded exactly as given.
Result<std::string> install_game(App& app, AppState& state, std::string slug, std::string platform,
                                 std::string install_dir);

// Sets the cancel flag of the game's running install, if there is one.
void cancel_install(AppState& state, std::string slug, std::string platform);

// Deletes the folder of an install that never completed, found with its links
// resolved; the link, if one was given, stays. Nothing is deleted when the folder
// is missing, holds a valid game marker, or is (or holds) the folder of an install
// record (a damaged marker must not cost a whole game). Refused, deleting nothing:
// a folder that breaks check_folder_argument; one that is (or holds) the folder of
// a running install; and one without a trace of an unfinished install by this
// launcher (one of its marker files at the top, a ".part" file anywhere below, or
// being the folder of an install started in this run), so that a wrong path never
// costs the user a folder of their own.
Result<void> discard_partial(App& app, AppState& state, std::string install_dir);

} // namespace vmq
