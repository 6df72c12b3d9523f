#pragma once
// Backups of a game's save folders: verified copies kept under the store's
// "snapshots", each with a manifest naming every file with its size and SHA-256.
// A backup is built in a staging folder and appears only by one rename that never
// replaces anything, after every copy, the manifest and their folders are flushed.

#include "common/result.h"
#include "core/app.h"
#include "engine/progress.h"
#include "records/save_store.h"
#include "saves/file_jobs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::size_t automatic_backups_kept = 5;
inline constexpr std::string_view invalid_backup_id_text = "Invalid backup ID.";
inline constexpr std::string_view choose_save_folders_first_text = "Choose the game's save folders first.";
inline constexpr std::string_view saves_changed_text =
    "Saves changed during backup. Close the game and retry.";
inline constexpr std::string_view damaged_backup_text = "Unsupported or damaged backup.";

// store / "snapshots" / id (it need not exist), or "Invalid backup ID." for an id
// that is empty or has other characters than digits and '-'.
Result<std::filesystem::path> backup_dir(const std::filesystem::path& store, std::string_view id);

// A backup of every file under the stored save folders `roots`, of kind "manual",
// "automatic" or "pre-restore". Each file is hashed, copied, flushed, and its copy
// and the file itself hashed again; any difference fails the backup with "Saves
// changed during backup. Close the game and retry.". Staging folders left by a
// crash are swept first. After an automatic backup the automatic backups beyond
// the newest five are deleted (never the one just made, whatever the clock did;
// not while a restore waits for recovery); a failure there leaves them for the
// next backup and does not fail this one.
Result<Backup> create_backup(const std::filesystem::path& store, const std::vector<std::string>& roots,
                             std::string_view version, std::string_view kind,
                             const CopyOptions& options = {});

// A backup recorded under the save folders `roots` whose files are taken from
// other folders: save folder i's from sources[i], none where that is empty. The
// recovery of a restore keeps a folder this way. Never prunes.
Result<Backup> create_backup_of(const std::filesystem::path& store, const std::vector<std::string>& roots,
                                const std::vector<std::optional<std::filesystem::path>>& sources,
                                std::string_view version, std::string_view kind,
                                const CopyOptions& options = {});

// Every backup, newest first. A folder under "snapshots" whose name is an id but
// whose manifest cannot be read fails the whole listing.
Result<std::vector<Backup>> list_backups(const std::filesystem::path& store);

// The manifest of a backup; "Unsupported or damaged backup." when its schema is not
// 1 or it names another backup.
Result<snapshot::Manifest> read_manifest(const std::filesystem::path& store, std::string_view id);

// A backup that does not exist is deleted already. Nothing is deleted when the
// link rule refuses anything inside it.
Result<void> delete_backup(const std::filesystem::path& store, std::string_view id);

// "Save backup failed; update was not started: " followed by the failure.
std::string backup_failed_message(std::string_view failure);

// The automatic backup before an update: none for a game that is not installed,
// has automatic backups off or no save folders; otherwise the transfer enters
// "backing-up" and a failure comes back as backup_failed_message. The files are
// copied on the app's blocking pool.
Result<void> backup_before_update(const App& app, std::string_view slug, std::string_view platform,
                                  TransferTracker& tracker);

} // namespace vmq
