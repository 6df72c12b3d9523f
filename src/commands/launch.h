#pragma once
// Launching an installed game, watching it until it ends and stopping it, and the
// choice of the file that starts it. A launched game holds its operation guard
// until its watcher has seen it end and told the pages ("game-exited").

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "platform/game_process.h"
#include "records/answers.h"
#include "records/install_record.h"
#include "saves/game_guard.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view not_installed_text = "game is not installed";
inline constexpr std::string_view no_launcher_text = "no launcher exe found";
inline constexpr std::string_view invalid_launcher_text = "not a valid launcher exe for this game";

// How often a watcher looks at its game.
inline constexpr std::chrono::milliseconds watch_interval{400};
// How long a stopped game may take to end on its own before it is killed.
inline constexpr std::chrono::seconds stop_grace{2};

// Why a game whose update started and never completed is not started: its folder
// may hold files of two versions. `version` is the update's target, empty when
// its record cannot be read.
std::string unfinished_update_text(std::string_view version);

// The game's first install record, or `not_installed_text`.
Result<InstallRecord> installed_game_record(const App& app, std::string_view slug, std::string_view platform);

// The launch targets of an install folder, from its markers' file list (not from
// what the folder holds now).
std::vector<LaunchTarget> install_launch_targets(const std::filesystem::path& folder);

// Starts `exe` of the install folder in the folder that holds it. An exe that
// would lie outside the install folder is refused.
Result<GameProcess> spawn_game(const std::filesystem::path& install_folder, std::string_view exe);

// The body of a launched game's watcher thread: polls the game every
// `watch_interval`, ends its process group once its stop flag is set, and when it
// has ended removes its entry from `running`, emits "game-exited" and only then
// lets the guard go. Once `closing` is asked to stop it returns at once without
// the event, and the game runs on.
void watch_game(App& app, AppState& state, GameProcess process, GameOperationGuard guard, std::string key,
                std::string slug, std::string platform, SharedFlag stop, std::stop_token closing);

std::vector<std::string> collect_running_keys(AppState& state);

Result<void> launch_game(App& app, AppState& state, std::string slug, std::string platform);
void stop_game(AppState& state, std::string slug, std::string platform);
std::vector<std::string> running_games(AppState& state);
Result<std::vector<LaunchTarget>> launch_targets(App& app, std::string slug, std::string platform);
Result<void> set_launch_exe(App& app, AppState& state, std::string slug, std::string platform,
                            std::optional<std::string> exe);

// Waits until no game launched through `state` is still watched; for a headless
// run, which must not end under its watchers.
void wait_for_launched_games(AppState& state);

} // namespace vmq
