#pragma once
// Removing an install folder so that a kill or a power cut at any point leaves the
// game either recorded over its whole folder or plainly on its way out: a note of
// the removal is written first, flushed, in the launcher's data folder ("removals/"
// beside "installed.json"); then the folder moves aside, in one flushed rename, to a
// hidden name beside it that says it is being removed; then its contents go and
// are flushed; then the emptied folder and the game's own "<slug>" folder above a
// platform folder, once empty; then the record goes; and last the note. Nothing
// below the folder is removed through a link (link_free.h).
//
// An uninstall cut short is known by its note, and also (for removals that older
// launchers began) by its record's folder being gone while the aside folder is
// there; either way it is finished by running the removal again (or, for a folder
// in use again, its last steps). A note is followed only while the record names
// its folder: a note of any other folder (planted by another program, or left by a
// removal that had done all but drop it) is dropped without touching a file. One
// that left only an empty aside folder is also swept by a scan of its parent. An aside folder beside an
// install folder that is in use again (the game was installed into it before the removal was finished) is
// what is left of the old copy and goes too.
//
// The aside name is removal_folder's (install_folder.h).

#include "common/result.h"
#include "core/app_state.h"
#include "engine/install_folder.h"
#include "records/install_record.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view uninstall_unfinished_text =
    "The uninstall of this game did not finish. Uninstall it again to remove what is left.";

// The install folder is gone and its removal folder is there.
bool removal_interrupted(const InstallRecord& record);

// A removal cut short between dropping its record and removing its emptied folder
// leaves that folder alone: removes it, flushed, when it is empty. Nothing else is
// ever removed here.
void sweep_removal_folder(const std::filesystem::path& folder);

// Removes the record's folder (a link in its place goes, never what it leads to)
// and then every record of the game in `records`; finishes an interrupted removal
// the same way. A folder already gone costs only the records. Fails, with the
// game still recorded, when the note cannot be written or the folder cannot be
// moved aside (nothing is removed), or when its contents cannot all be removed
// (the removal stays pending).
Result<void> remove_install(AppState& state, const std::filesystem::path& records,
                            const InstallRecord& record);

// The records of the removals whose notes are beside `records`: removals cut
// short. A note cut short while it was written goes (its removal had not begun),
// and so does one whose folder is not recorded as the game's install.
std::vector<InstallRecord> pending_removals(const std::filesystem::path& records);

// Finishes the removal of `pending` (one of pending_removals): the whole removal
// while the game is still recorded there and its folder is gone; else only the
// aside folder, the empty "<slug>" folder (when the install folder is gone) and
// the note. The caller holds the game's guard.
Result<void> finish_removal(AppState& state, const std::filesystem::path& records,
                            const InstallRecord& pending);

// Removes the aside folder beside the record's install folder when that folder is
// there: what a removal cut short left before the game was installed again.
Result<void> clear_removal_leftover(const InstallRecord& record);

} // namespace vmq
