#pragma once
// Looking after installs once they exist: verifying an install's files, adopting
// folders that already hold a game, removing an install, retagging its version,
// and listing the installs.
//
// Adoption never takes in a folder that holds several games (a shelf whose
// subfolders hold games of their own, commands/game_shelf.h; or no launch file at
// its top and launch files in more than one of its subfolders), nor a folder given
// by a relative path, nor a game whose slug could not name a folder; and an
// uninstall never deletes a folder that holds another recorded install: a later
// removal would take the other games with it.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "engine/markers.h"
#include "engine/progress.h"
#include "records/answers.h"
#include "records/install_record.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vmq {

inline constexpr std::string_view no_marker_text = "no install marker found";
inline constexpr std::string_view no_folder_text = "That folder does not exist.";
inline constexpr std::string_view no_executable_text = "No game executable found in that folder.";

// The files with their sha256 filled in, one after another, each opened by its own
// name; "install-progress" ("Hashing") after each. The first failure ends it.
Result<std::vector<FileEntry>> hash_entries_with_progress(const std::filesystem::path& folder,
                                                          std::vector<FoundFile> files,
                                                          const InstallEmitter& emitter);

// Counts the marker's files that are missing or differ. When any are, the
// installed-files marker is rewritten with an empty sha256 for each of them, so the
// next update fetches them again. A marker path outside the folder is refused
// before anything is hashed.
Result<VerifyReport> check_install_files(const std::filesystem::path& folder,
                                         const std::vector<FileEntry>& files);

// Takes `folder` in as the install of the marker's game, and answers the record
// that adopts it, for the caller to write (a scan writes the records of all its
// folders at once). A folder that holds several games is refused with
// ErrorKind::refused. Its installed-files marker is set to the game marker's list
// (what the folder holds when that lists none) only where no list reads, with
// `write_list` (no operation holds the game) and no unfinished work in the
// folder: the scan never writes an older list over newer facts.
Result<InstallRecord> adopt_install_folder(const std::filesystem::path& folder, GameMarker marker,
                                           bool write_list);

// The install's files against its game marker, or without one against its
// installed list as written (check_install_files), hashed on
// the task that runs the command, never on the window's thread. A file an
// unfinished update delivered beyond the marker's files counts as differing; a
// folder found whole gets the marker's list as its installed files and loses its
// unfinished-update mark (unfinished_update.h), flushed: Verify is, beside the
// install itself, what proves a folder whole.
Result<VerifyReport> verify_game(App& app, AppState& state, std::string slug, std::string platform);
// Writes both markers from the folder's files, hashed. A folder that holds
// unfinished work of the launcher (an update's mark or journal) is refused: its
// files may be of two versions, and only the install or Verify settles it.
Result<LocateResult> locate_existing(App& app, AppState& state, std::string slug, std::string platform,
                                     std::string folder);
// Adopts the marked folders one and two levels below `root`; a folder refused as
// several games is passed over with a line on stderr, one whose marker's slug
// could not name a folder silently. Uninstalls cut short are finished first (as
// installed_records does), and the folder of one is never adopted: an empty one
// left after its record went is removed. Nothing is hashed: a folder's mark stays
// for Verify or the install to settle.
Result<std::vector<InstallRecord>> scan_installs(App& app, AppState& state, std::string root);
// Removes the game's folder (install_removal.h) and its records. A recorded folder
// that check_folder_argument refuses is never removed: its record goes, and the
// answer says that the folder was kept.
Result<void> uninstall_game(App& app, AppState& state, std::string slug, std::string platform);
// Retags the record and the game marker (retag_install); the marker only while
// no operation holds the game and its folder holds no unfinished work.
Result<void> retag_version(App& app, AppState& state, std::string slug, std::string platform,
                           std::string version);
// The records, after finishing every uninstall that was cut short, so that no page
// offers a game whose folder is on its way out.
Result<std::vector<InstallRecord>> installed_records(App& app, AppState& state);

} // namespace vmq
