#pragma once
// ".vmq-delivered.json" in an install folder: the paths that manifests installed
// by the launcher listed there, written before any of them lands. Only these may
// ever be removed, as stale by a later update or by discarding an install that
// never finished; files a folder held before (a game adopted from disk, saves kept
// inside the game folder, anything of the user's) are never on it.

#include "common/result.h"
#include "engine/markers.h"
#include "records/install_record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vmq {

// None when the folder holds no readable record. A record of older launchers (the
// list of paths alone) reads with no folders made.
std::optional<DeliveredFiles> read_delivered_files(const std::filesystem::path& folder);
// Never fails: a missing or damaged record is an empty set, so nothing is removed.
std::unordered_set<std::string> read_delivered_paths(const std::filesystem::path& folder);
// Replaced whole and flushed; the folder must exist.
Result<void> write_delivered_files(const std::filesystem::path& folder, const DeliveredFiles& delivered);

} // namespace vmq
