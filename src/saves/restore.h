#pragma once
// Putting a backup back into the save folders, and recovering a restore that was
// interrupted. A restore verifies the whole backup, backs up the current saves,
// writes a journal, builds a verified copy of each save folder beside it
// (restore_work_name, install_folder.h), swaps each folder by two renames (the previous
// content goes to "-old"), marks the journal committed and cleans up. Every step
// that must survive a power loss is flushed before the next one depends on it.

#include "common/result.h"
#include "saves/file_jobs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view recover_previous_first_text = "Recover the previous restore first.";
inline constexpr std::string_view different_folders_text =
    "This backup belongs to different save folders. Restore the original folder mapping first.";
inline constexpr std::string_view invalid_manifest_text = "Invalid backup manifest.";
inline constexpr std::string_view backup_verification_text =
    "Backup verification failed. No saves were changed.";
inline constexpr std::string_view restored_copy_text = "Restored copy failed verification.";
inline constexpr std::string_view invalid_restore_id_text = "Invalid restore ID.";
inline constexpr std::string_view no_parent_text = "Save root has no parent";
inline constexpr std::string_view journal_mismatch_text =
    "Restore journal does not match approved save locations.";

// The work folder restore_work_name(id, suffix) beside the save folder.
Result<std::filesystem::path> restore_work_path(const std::filesystem::path& root,
                                                std::string_view restore_id, std::string_view suffix);

// Replaces each save folder (`roots`, the stored ones) with its files from the
// backup. Until the journal is written nothing changes; from then on a failure
// leaves the journal, and only recover_restore may run.
Result<void> restore_backup(const std::filesystem::path& store, const std::vector<std::string>& roots,
                            std::string_view backup_id, std::string_view version,
                            const CopyOptions& options = {});

// The save folders that the journal of a waiting restore names; none when no
// restore waits or its journal cannot be read.
std::optional<std::vector<std::string>> journal_roots(const std::filesystem::path& store);

// Rolls an uncommitted restore back to the saves before it, or finishes a
// committed one; nothing to do without a journal. Safe to run again after any
// interruption. Two mends over the plain procedure:
// - a save folder that took the backup's place and no longer holds exactly what
//   the restore copied (the game ran in between) is kept as a "pre-restore" backup
//   before it is deleted;
// - a journal that cannot be read, or that names other save folders than `roots`,
//   is set aside, nothing is deleted, and the answer names the work folders left
//   beside the save folders (and the folders an unmatched journal was for).
Result<void> recover_restore(const std::filesystem::path& store, const std::vector<std::string>& roots,
                             const CopyOptions& options = {});

} // namespace vmq
