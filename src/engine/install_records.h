#pragma once
// "installed.json" in the launcher's data folder: which game is installed where,
// one record per slug and platform, in the order they were last added or replaced.
//
// Every change is one read-modify-write under `AppState::install_records`, and the file is
// replaced through a flushed temporary file, so neither two changes at once nor an
// interrupted write lose records. A file that cannot be parsed still reads as no
// records, but before a change writes over it, it is kept beside it as
// "installed.json.damaged-<nanoseconds>".

#include "common/result.h"
#include "records/install_record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

struct App;
struct AppState;

Result<std::filesystem::path> installed_records_path(const App& app);

// Never fails: a missing, unreadable or damaged file is an empty list.
std::vector<InstallRecord> read_install_records(const std::filesystem::path& path);
// Creates the parent folders as needed.
Result<void> write_install_records(AppState& state, const std::filesystem::path& path,
                                   const std::vector<InstallRecord>& records);

// The first record of the game; none when it has no record.
Result<std::optional<InstallRecord>> lookup_install_record(const App& app, std::string_view slug,
                                                           std::string_view platform);
// The first of the records naming this slug and platform.
std::optional<InstallRecord> first_install_record(const std::vector<InstallRecord>& records,
                                                  std::string_view slug, std::string_view platform);
// The first record of the game, or "Game is not installed.".
Result<InstallRecord> find_install_record(const App& app, std::string_view slug, std::string_view platform);

// Drops every record of the game (with its chosen executable) and appends a fresh one.
Result<void> upsert_install_record(AppState& state, const std::filesystem::path& path, std::string_view slug,
                                   std::string_view install_path, std::string_view version,
                                   std::string_view platform);
// The upserts of `fresh`, in its order, as one read-modify-write: what
// upsert_install_record of each would leave, written once, and not at all when
// the file already holds exactly that. Answers the records as they stand after it.
Result<std::vector<InstallRecord>> upsert_install_records(AppState& state, const std::filesystem::path& path,
                                                          const std::vector<InstallRecord>& fresh);
// Writes the list even when nothing was removed.
Result<void> remove_install_record(AppState& state, const std::filesystem::path& path, std::string_view slug,
                                   std::string_view platform);
// Sets the version of the first record of the game and, as far as possible, of its
// folder's game marker: only with `marker_may_change` and while the folder holds
// no unfinished work (unfinished_update.h), whose version only the install or
// Verify settles. No record: nothing is written.
Result<void> retag_install(AppState& state, const std::filesystem::path& path, std::string_view slug,
                           std::string_view platform, std::string_view version,
                           bool marker_may_change = true);
// Sets or clears the chosen executable of the first record of the game.
Result<void> set_record_launch_exe(AppState& state, const std::filesystem::path& path, std::string_view slug,
                                   std::string_view platform, std::optional<std::string> launch_exe);

} // namespace vmq
