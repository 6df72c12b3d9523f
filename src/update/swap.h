#pragma once
// Puts a staged install tree in place of the current one and restarts into it.

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace vmq {

// The names beside the launcher's install folder "<dir>" that a self-update uses,
// as "<dir><suffix>": the package download and the staged new tree (updater.cpp),
// and the old tree moved aside where the file system cannot exchange two folders.
// After the exchange the old tree is under the staging name until it is removed.
inline constexpr std::string_view kUpdateDownloadSuffix = ".update.tar.gz.part";
inline constexpr std::string_view kUpdateStagingSuffix = ".update-staging";
inline constexpr std::string_view kUpdateAsideSuffix = ".update-old";

// Exchanges `staging` and `install_dir` (both folders on one file system) in one
// step, then removes the old tree, now at `staging`. When the exchange fails
// nothing has changed. A failure to remove the old tree is not reported: the
// new tree is in place either way.
Result<void> swap_in(const std::filesystem::path& staging, const std::filesystem::path& install_dir);

// Removes what a self-update cut short left beside `install_dir` (the running
// launcher's folder): the old tree under the staging or the aside name, a staged
// tree that was never swapped in, the download. Nothing is removed through a
// link (link_free.h), and nothing at all while `install_dir` itself is missing.
// Failures are not reported: the next start tries again.
void sweep_update_leftovers(const std::filesystem::path& install_dir);

// Replaces the process with `executable`, passing on this process's arguments.
// Returns only when that fails.
Result<void> restart_into(const std::filesystem::path& executable);

} // namespace vmq
