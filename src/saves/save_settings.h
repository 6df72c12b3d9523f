#pragma once
// The two changes the user makes to a game's save backup settings. Each writes a
// whole new settings record that keeps the field it does not change; a damaged
// record is set aside rather than locking the game's settings for good.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view recover_before_roots_text =
    "Recover the interrupted restore before changing save folders.";

// Stores the roots canonical, in the order given (an empty list clears them), so
// "/home/u/./saves/" is stored as "/home/u/saves". Refused while a restore journal
// exists (before any root is looked at), for a root that breaks check_path_argument,
// and for a root a restore could not replace (a mount point, another device than
// its parent, a parent not writable).
Result<void> set_save_roots(const std::filesystem::path& store, const std::vector<std::string>& roots);

// Switches the automatic backup before updates on or off.
Result<void> set_automatic_backups(const std::filesystem::path& store, bool enabled);

} // namespace vmq
