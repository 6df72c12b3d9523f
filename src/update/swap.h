#pragma once
// Puts a staged install tree in place of the current one and restarts into it.

#include "common/result.h"

#include <filesystem>

namespace vmq {

// Exchanges `staging` and `install_dir` (both folders on one file system) in one
// step, then removes the old tree, now at `staging`. When the exchange fails
// nothing has changed. A failure to remove the old tree is not reported: the
// new tree is in place either way.
Result<void> swap_in(const std::filesystem::path& staging, const std::filesystem::path& install_dir);

// Replaces the process with `executable`, passing on this process's arguments.
// Returns only when that fails.
Result<void> restart_into(const std::filesystem::path& executable);

} // namespace vmq
