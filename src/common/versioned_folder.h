#pragma once
// A folder of versioned JSON records that must survive a crash. A record is born as
// "<stem>.part", flushed, renamed to "<stem>.json" and the folder flushed; only then
// are the other entries of the folder deleted, so a crash at any point leaves the
// previous record or the new one readable, never neither. Stems sort in the order of
// writing (fixed-width numbers), so readers take the newest name first.

#include "common/file_system.h"
#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// Nanoseconds since the Unix epoch as 39 decimal digits (the width of the largest
// unsigned 128-bit number), zero-padded; all zeros when the clock stands before the
// epoch.
std::string epoch_nanos_stem();

// Writes `content` as "<stem>.json" in `folder` (which must exist): the ".part" file,
// a flush of its data, the rename (replacing a record of that name), a flush of the
// folder. A failure before the rename leaves the ".part" file behind. Answers the
// new record's path.
Result<std::filesystem::path> write_versioned_record(const std::filesystem::path& folder,
                                                     std::string_view stem, std::string_view content,
                                                     TempFile mode = TempFile::truncate);

// Deletes every entry of `folder` except `keep`, each as a file: entries that cannot
// be deleted (a sub-folder, a file in use) stay, silently. The folder is flushed
// after a deletion. Fails only when the folder cannot be listed or flushed.
Result<void> remove_other_entries(const std::filesystem::path& folder, const std::filesystem::path& keep);

// The entries of `folder` whose file name has the extension exactly "json" (the part
// after the last point; ".json" alone has none), in listing order. Unreadable entries
// are skipped; folders are not told apart from files. Fails when the folder cannot
// be listed.
Result<std::vector<std::filesystem::path>> list_json_files(const std::filesystem::path& folder);

// Removes `path` with everything below it. A path whose attributes cannot be read
// (missing, unreachable) is no error.
Result<void> remove_dir_if_exists(const std::filesystem::path& path);

} // namespace vmq
