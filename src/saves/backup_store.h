#pragma once
// One game's save backup store in the data folder: where it lives, the ids of its
// records, backups and restores, and its two versioned record folders, "config"
// (the settings) and "restore-journal" (a restore that needs recovery while the
// folder exists).

#include "common/result.h"
#include "core/app.h"
#include "json/value.h"
#include "records/save_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// data folder / "save-backups" / hex SHA-256 of (slug, one NUL byte, platform).
// Creates nothing; fails only when the data folder is unknown.
Result<std::filesystem::path> backup_key_dir(const App& app, std::string_view slug,
                                             std::string_view platform);

// 39 digits of nanoseconds since the Unix epoch (0 before it), '-', and at least 10
// digits of a process-wide sequence: unique within the process even when the clock
// stands still, and ordered by the clock.
std::string new_record_id();

// An id that came from outside (a backup id from the pages, a restore id from a
// journal) is used only when it is non-empty and made of '0'-'9' and '-' alone.
bool is_record_id(std::string_view id);

// The newest ".json" file of a record folder (a direct child of the store) parsed
// alone, never an older one instead; none when the folder is missing or holds none.
Result<std::optional<json::Value>> read_newest_json(const std::filesystem::path& folder);

// A new record in the folder (created with its parents): a ".part" file that must
// not exist yet, flushed, renamed to ".json", the folder flushed, then every other
// file of the folder deleted (failures ignored, sub-folders kept).
Result<void> write_config(const std::filesystem::path& folder, const Config& config);
Result<void> write_journal(const std::filesystem::path& folder, const Journal& journal);

// The newest settings record; no record reads as no save folders, automatic on.
Result<Config> load_config(const std::filesystem::path& store);

// The settings as a change must see them: a newest record that is not valid JSON
// or not a valid Config must not lock the game in, so it is moved aside into the
// store as "<name>.damaged-<nanoseconds>" and the settings read as none were made.
Result<Config> load_config_for_change(const std::filesystem::path& store);

// Whether store / "restore-journal" exists (as anything). Never fails.
bool restore_pending(const std::filesystem::path& store);

inline std::filesystem::path config_folder(const std::filesystem::path& store) {
    return store / "config";
}
inline std::filesystem::path journal_folder(const std::filesystem::path& store) {
    return store / "restore-journal";
}

} // namespace vmq
