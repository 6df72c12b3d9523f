#pragma once
// The user's save folders: checked and made canonical when they are chosen, and
// checked again each time a backup or a restore uses them.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view choose_save_folder_text = "Choose a game's save folder.";
inline constexpr std::string_view overlap_text =
    "Save folders must not overlap each other or backup storage.";

// Creates the store (with its parents), then answers the canonical path of every
// root in the given order. A root that is a link, FIFO, socket or device is
// refused with its text; one that is not an existing folder, or is "/", with
// "Choose a game's save folder."; one equal to, inside or around the store or an
// earlier root with the overlap text; one whose canonical path is not UTF-8 (it
// could not be stored) with a text naming it. An empty list is valid.
Result<std::vector<std::string>> validate_save_roots(const std::filesystem::path& store,
                                                     const std::vector<std::string>& roots);

// The stored roots at use: validated as above, and each must still be its own
// canonical path. When it no longer is, a folder above it has become a link since
// it was chosen, and the symbolic-link text refuses it.
Result<std::vector<std::string>> approved_save_roots(const std::filesystem::path& store,
                                                     const std::vector<std::string>& roots);

// A restore replaces a save folder by two renames in its parent folder, which
// cannot work for a mount point, a folder on another device than its parent (a
// btrfs subvolume) or one whose parent is not writable. Refused with a text naming
// the folder, before anything is written.
Result<void> check_swappable_root(const std::string& root);

} // namespace vmq
