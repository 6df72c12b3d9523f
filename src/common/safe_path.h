#pragma once
// Joins a relative path that came from outside (manifest entries, bundle records,
// sprite addresses, archive member names) under a base folder, or refuses it; and
// checks a folder that the pages name (an install folder, a root to scan, a save
// folder) before anything is done in it.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// No path when the text is empty, rooted, starts with ".", or holds a ".." part or
// a drive prefix. Backslashes count as separators. Nothing is resolved or checked
// on disk.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

// A folder the pages name must be given by its full path (a relative one would
// resolve against whatever folder the launcher works in) and without control
// characters (the system would cut the name at a NUL and act on the folder before
// it). Fails with a text that names the folder, unless the folder holds a control
// character, which no text can show. Save folders keep this rule and are then made
// canonical, so "/home/u/./saves/" is one spelling of "/home/u/saves".
Result<void> check_path_argument(std::string_view folder);

// check_path_argument, and no "." or ".." parts either: for a folder that is used
// as given (an install folder, a root to scan), where "<games>/x/../../elsewhere"
// would act on another folder than the one the pages show. Empty parts, as from a
// trailing "/", are fine.
Result<void> check_folder_argument(std::string_view folder);

} // namespace vmq
