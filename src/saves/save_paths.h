#pragma once
// The rule every path of the save code obeys: from a save folder (or the backup
// store) down, nothing is a symbolic link, a FIFO, socket or device, or the root
// of another mount. Folders above the base are the user's business (a desktop may
// keep /home behind a link); save folders are stored canonical instead, and the
// backups check that they still are.

#include "common/result.h"
#include "common/utf8.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vmq {

inline constexpr std::string_view symbolic_link_text = "Save folders cannot contain symbolic links.";
inline constexpr std::string_view reparse_point_text =
    "Save folders cannot contain junctions or reparse points.";
inline constexpr std::string_view unsafe_backup_path_text = "Unsafe path in backup.";

enum class EntryKind { missing, folder, file };

// The kind of an entry from its statx attributes (read with AT_SYMLINK_NOFOLLOW
// and at least STATX_TYPE): a link gives the symbolic-link text; a FIFO, socket or
// device, and with `below_base` a mount point, the reparse text.
Result<EntryKind> classify_entry(const struct statx& info, bool below_base);

// One entry read without following a link and classified; an entry that cannot be
// read counts as missing.
Result<EntryKind> examine_entry(int dir_fd, const char* name, bool below_base);
Result<EntryKind> examine_entry(const std::filesystem::path& path, bool below_base);

// Applies the rule to base / relative and each folder between it and base, base
// included. Missing entries pass, so a path that does not exist yet is fine.
Result<void> ensure_no_reparse_points(const std::filesystem::path& base,
                                      const std::filesystem::path& relative = {});

// A relative path text from a manifest joined under `base`, then checked. On Linux
// ':' and '\' are ordinary characters; parts are split at '/' only, empty parts and
// later "." parts are skipped, and a leading "." part, a ".." part or a leading '/'
// gives "Unsafe path in backup.".
Result<std::filesystem::path> join_manifest_path(const std::filesystem::path& base,
                                                 std::string_view relative);

// The path as text for a message: bytes that are not UTF-8 shown as \xNN.
std::string printable_path(std::string_view bytes);

} // namespace vmq
