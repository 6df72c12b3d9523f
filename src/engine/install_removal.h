#pragma once
// Removing an install folder so that a kill or a power cut at any point leaves the
// game either recorded over its whole folder or plainly on its way out: the folder
// first moves aside, in one flushed rename, to a hidden name beside it that says it
// is being removed; then its contents go and are flushed; then the record goes;
// then the emptied folder and the game's own "<slug>" folder above a platform
// folder, once empty. An uninstall cut short is known by its record's folder being
// gone while the aside folder is there, and is finished by running the removal
// again; one cut short after its record went leaves only an empty aside folder,
// which a scan of its parent sweeps.

#include "common/result.h"
#include "core/app_state.h"
#include "records/install_record.h"

#include <filesystem>
#include <string_view>

namespace vmq {

inline constexpr std::string_view uninstall_unfinished_text =
    "The uninstall of this game did not finish. Uninstall it again to remove what is left.";

// The name the install folder of `record` has while it is being removed.
std::filesystem::path removal_folder(const std::filesystem::path& install_folder);
// Whether a folder name is one that removal_folder gives.
bool is_removal_folder(const std::filesystem::path& folder);

// The install folder is gone and its removal folder is there.
bool removal_interrupted(const InstallRecord& record);

// A removal cut short between dropping its record and removing its emptied folder
// leaves that folder alone: removes it, flushed, when it is empty. Nothing else is
// ever removed here.
void sweep_removal_folder(const std::filesystem::path& folder);

// Removes the record's folder (a link in its place goes, never what it leads to)
// and then every record of the game in `records`; finishes an interrupted removal
// the same way. A folder already gone costs only the records. Fails, with the
// game still recorded, when the folder cannot be moved aside (nothing is removed)
// or its contents cannot all be removed (the removal stays pending).
Result<void> remove_install(AppState& state, const std::filesystem::path& records,
                            const InstallRecord& record);

} // namespace vmq
