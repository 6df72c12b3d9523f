#pragma once
// Which files of an install can start it (its launch targets), and which of them
// to start. The suffix of a launchable file differs by platform (".exe" on
// Windows, ".sh" here; platform/game_process.h) and is passed in, lower-case.

#include "records/answers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// The parts of a listed path ("/"-separated, relative to the install folder):
// the folder that holds it ("" at the top) and its file name.
std::string_view folder_of(std::string_view path);
std::string_view file_name_of(std::string_view path);

// Lower-cased, the path ends with the suffix, holds no "python" and lies neither
// in a top-level "lib/" nor in any "/lib/" folder.
bool is_launch_candidate(std::string_view path, std::string_view suffix);

// The candidates beside the one nearest the top (fewest '/', first in list order)
// that share its base name, plain or with "-32"; the 64-bit ones first, each
// group in list order.
std::vector<LaunchTarget> find_launch_targets(const std::vector<std::string>& paths, std::string_view suffix);

// The chosen exe when it is one of the targets, else the first target's.
std::optional<std::string> choose_launch_exe(const std::vector<LaunchTarget>& targets,
                                             const std::optional<std::string>& chosen);

// The exe of the first target, or none.
std::optional<std::string> default_launch_exe(const std::vector<std::string>& paths, std::string_view suffix);

// The folders at the top that hold candidates anywhere below them ("" for a
// candidate at the top itself), each once, in list order. Two or more of them,
// without "", mean several games side by side rather than one game with helper
// scripts.
std::vector<std::string> launch_candidate_top_folders(const std::vector<std::string>& paths,
                                                      std::string_view suffix);

} // namespace vmq
