#pragma once
// ".vmq-delivered.json" in an install folder: the paths that manifests installed
// by the launcher listed there. Only these may ever be removed as stale by a later
// update; files a folder held before (a game adopted from disk, saves kept inside
// the game folder) are never on it.

#include "common/result.h"
#include "engine/markers.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vmq {

// Never fails: a missing or damaged record is an empty set, so nothing is removed.
std::unordered_set<std::string> read_delivered_paths(const std::filesystem::path& folder);
// The folder must exist.
Result<void> write_delivered_paths(const std::filesystem::path& folder,
                                   const std::vector<std::string>& paths);

} // namespace vmq
