#pragma once
// Where the running launcher is installed and how: the install tree is the folder
// of the running executable, and a ".portable" entry there marks a portable copy.

#include "common/result.h"

#include <filesystem>
#include <string>

namespace vmq {

// The running executable's path as the system reports it.
Result<std::filesystem::path> running_executable();

// True when a file or folder named ".portable" exists in `folder` (links followed).
bool has_portable_marker(const std::filesystem::path& folder);

// has_portable_marker for the folder of the running executable; false when that
// folder cannot be found.
bool is_portable_install();

// "portable" or "installer".
std::string install_mode();

} // namespace vmq
