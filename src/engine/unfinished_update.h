#pragma once
// ".vmq-updating.json" in an install folder: the version that an update of a
// finished install set out to reach. It is on disk, flushed, before the update
// changes any file, and is removed only once the update has completed. While it
// is there the folder may hold files of two versions, so the game is not started.
// An update is made in place (no second copy of the game is kept); this record is
// what tells its mix from a finished install until a later run completes it.

#include "common/result.h"
#include "engine/markers.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// Notes that `folder` is about to be brought to `version`, when it holds a finished
// install of another version or an update that never finished. A folder without
// a finished install (a first install, a repair of the same version) is left alone.
Result<void> note_update_start(const std::filesystem::path& folder, std::string_view version);

// The version of an update that started in `folder` and has not completed. Never
// fails: a damaged record still means an unfinished update, of an unknown version.
std::optional<std::string> unfinished_update(const std::filesystem::path& folder);

// Removes the record once the folder holds the new version whole; the removal is
// flushed before the call answers.
Result<void> note_update_done(const std::filesystem::path& folder);

} // namespace vmq
