#pragma once
// The delivered record of an install folder (kDeliveredRecord): the paths that manifests installed
// by the launcher listed there, written before any of them lands. Only these may
// ever be removed, as stale by a later update or by discarding an install that
// never finished; files a folder held before (a game adopted from disk, saves kept
// inside the game folder, anything of the user's) are never on it.
//
// A record is taken only when it is the launcher's own: no site can write it, since
// every path that comes from a site is refused when it names a launcher file
// (install_folder.h) before anything is written; and one that a site wrote through
// an earlier launcher, which did not refuse such paths, is told apart and left
// unread: it lists one of the launcher's names that the launcher never delivers
// (all but its short staging names). A record travels with its folder: a folder
// copied or restored in place keeps what it says.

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

// None when the folder holds no record that reads and is the launcher's own, as
// above. When the record's own name is not there, the temporary file of a first
// write whose rename was cut short is read in its place (it was flushed whole
// before the rename).
std::optional<DeliveredFiles> read_delivered_files(const std::filesystem::path& folder);
// Whether the record is there under its own name (not only as a temporary file).
bool delivered_record_published(const std::filesystem::path& folder);
// Whether the folder's record, as it parses, lists a launcher name: a site wrote
// the launcher's names there through an earlier launcher, and the folder's markers
// may be the site's.
bool delivered_record_names_launcher_files(const std::filesystem::path& folder);
// Never fails: a missing or damaged record is an empty set, so nothing is removed.
std::unordered_set<std::string> read_delivered_paths(const std::filesystem::path& folder);
// Replaced whole and flushed; the folder must exist.
Result<void> write_delivered_files(const std::filesystem::path& folder, const DeliveredFiles& delivered);

} // namespace vmq
