#pragma once
// The names under which an install writes a game file before it takes its own
// name: "<file>.part" for a download and "<file>.delta.part" for a patch result,
// unless a game ships a file of that name itself. Then the next free name of the
// form "<file>.<n>.part" (or ".<n>.delta.part") is taken instead. No staging name
// is ever the name of a file the version delivers, of a file the folder's earlier
// version holds, or another file's staging name, so a staged file never resumes
// from, overwrites or is renamed over a file of the game.
//
// Every name fits the file-name limit (NAME_MAX, 255 bytes): where "<file>.part"
// would not, the launcher's short form of it (fitting_name, install_folder.h) is
// used instead. It is one of the
// launcher's names (launcher_names.h), which no site may write, and like every
// planned name it is on the delivered record before anything is written under
// it, which is how a discard or a later install finds it again.

#include "engine/install_folder.h"
#include "records/install_manifest.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vmq {

struct StagingNames {
    // Only the names that are not the plain "<file>.part" and "<file>.delta.part",
    // by the joined path of their target, as text: nearly every file of a game has
    // the plain names, and a game of a hundred thousand files would otherwise hold
    // two names each for the whole install.
    std::unordered_map<std::string, std::string> download;
    std::unordered_map<std::string, std::string> patch;
};

// Names for every manifest entry that `folder` accepts, assigned in manifest order
// so that an interrupted install finds its part files under the same names again.
// `previous` and `installed` list the files of the folder that are not to be used
// either (those of the version installed before, and those in place).
StagingNames plan_staging_names(const std::filesystem::path& folder, const std::vector<FileEntry>& manifest,
                                const std::vector<FileEntry>& previous,
                                const std::vector<FileEntry>& installed);

// The staging name of a download, or of a patch result, for the joined path of a
// manifest entry that the names were planned for.
std::filesystem::path download_staging(const StagingNames& names, const std::filesystem::path& target);
std::filesystem::path patch_staging(const StagingNames& names, const std::filesystem::path& target);

} // namespace vmq
