#pragma once
// One game per folder: an install or a located game takes a folder only when no
// other game's install uses it, a folder inside it, or a folder above it. Two
// games in one folder cross their records (one game's Verify checks the other's
// files, an uninstall of one takes the other), and two installs at once into one
// folder overwrite each other's files.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vmq {

// The path with links resolved as far as it exists; itself, normalised, when
// even that fails.
std::filesystem::path resolved_folder(const std::filesystem::path& path);

// Whether one of the two resolved folders is the other or lies below it.
bool folders_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

// Refuses `folder` for the game (slug, platform) when another game's recorded
// install, or another game's running install (`state.install_jobs`), uses it or a
// folder inside or above it, with a sentence naming that game.
Result<void> refuse_folder_of_another_game(const App& app, AppState& state, std::string_view slug,
                                           std::string_view platform, const std::filesystem::path& folder);

// The running-install half of that check, for a caller that holds the lock of
// `jobs` and inserts its own entry under it.
Result<void> refuse_running_install_of_another_game(const std::map<std::string, RunningInstall>& jobs,
                                                    std::string_view slug, std::string_view platform,
                                                    const std::filesystem::path& folder);

} // namespace vmq
