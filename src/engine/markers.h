#pragma once
// The two marker files of an install folder: ".vmq-installed.json" (the files in
// place with verified hashes) and ".vmq-game.json" (game, version, platform and the
// version's file list; present only once an install has finished). Both are
// replaced through a flushed temporary file, and only once everything written in
// the install folder is on disk: a marker never names a file whose data a power
// cut could still take. Also the scan of what a folder holds.

#include "common/result.h"
#include "engine/install_folder.h"
#include "records/install_record.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vmq {

// What the installed-files list of a folder says (read_installed_state).
struct InstalledState {
    std::vector<FileEntry> files;
    // The paths the journal notes as about to be replaced, with no entry since.
    std::vector<std::string> noted;
    // The journal was longer than the list could need and was not read: every
    // listed file's hash is unknown, and the list should be written anew.
    bool folded = false;
};

// The installed-files marker when it parses and lists files, else the game
// marker's files when it parses and lists files, else nothing; then each entry of
// the journal in its order, replacing the entry of its path. A listed file the
// journal says an update was about to replace, with no entry for it since, stays
// listed with an empty (unknown) hash: it is still a file of the game, but may
// hold either version. A journal that a list written after it replaced adds
// nothing (its first line ties it to the list it extends). Never fails: an
// unreadable marker counts as missing, and a journal line cut short (a kill while
// it was written) or that does not parse is left out. The journal is read only
// when it is a regular file no longer than a few lines per listed entry.
InstalledState read_installed_state(const std::filesystem::path& folder);
// The files of read_installed_state.
std::vector<FileEntry> read_installed_files(const std::filesystem::path& folder);

// The installed-files marker's own list, without its journal: the files with the
// hashes they had before any unfinished update noted or placed one. Empty when
// it is missing or does not parse.
std::vector<FileEntry> read_installed_marker(const std::filesystem::path& folder);
// Whether the folder holds a journal (of an update that has not completed).
bool has_installed_journal(const std::filesystem::path& folder);

// Appends to the journal, flushed (fdatasync), that the files at `paths` may be
// replaced from now on. The folder must exist. `noted`, when given, holds the
// paths noted already and not placed since: they are not noted again, so that
// the journal does not grow with each resume; the new ones join it.
Result<void> journal_replacing(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                               std::unordered_set<std::string>* noted = nullptr);
// Appends the entries of files now in place, flushed, without their deltas. Their
// data and their names must be on disk already: a line never names a file that a
// power cut could still take. They leave `noted` when given.
Result<void> journal_installed(const std::filesystem::path& folder, const std::vector<FileEntry>& entries,
                               std::unordered_set<std::string>* noted = nullptr);
// The entries whose file in `folder` has the size they record. A marker can name
// a file that lost its data to a power cut or to another program; such a file is
// never taken as verified.
std::vector<FileEntry> entries_with_recorded_size(const std::filesystem::path& folder,
                                                  std::vector<FileEntry> entries);
// The folder must exist. The journal goes once the new list is in place (its
// lines never add to a list written after them).
// `sizes`, when given, holds one size per file, recorded in place of the entry's.
Result<void> write_installed_marker(const std::filesystem::path& folder, const std::vector<FileEntry>& files,
                                    std::span<const std::uint64_t> sizes = {});

// Sets the installed-files marker to `files` for a folder whose files are on
// disk already (proven by hashes, or an adopted folder's): written only when its
// text changes or a journal lies beside it, and then flushed by its own name and
// its folder's, since no file of the list was written here. Answers whether it
// wrote. The folder must exist.
Result<bool> settle_installed_marker(const std::filesystem::path& folder,
                                     const std::vector<FileEntry>& files);

std::optional<GameMarker> read_game_marker(const std::filesystem::path& folder);
// The folder must exist. `sizes` as for write_installed_marker.
Result<void> write_game_marker(const std::filesystem::path& folder, std::string_view slug,
                               std::string_view version, std::string_view platform,
                               const std::vector<FileEntry>& files,
                               std::span<const std::uint64_t> sizes = {});

// One file the scan found: its entry, whose path is text for the markers and
// for messages (bytes that are not UTF-8 replaced), and its name relative to the
// folder as the file system spells it, by which alone it can be opened.
struct FoundFile {
    FileEntry entry;
    std::filesystem::path name;
};

// Every regular file under the folder (links followed), in listing order, with its
// size and no hash; the launcher's own files at the top level are left out. A folder that
// cannot be listed fails the scan.
Result<std::vector<FoundFile>> scan_install_folder(const std::filesystem::path& folder);
// The entries of scan_install_folder.
Result<std::vector<FileEntry>> scan_install_files(const std::filesystem::path& folder);

} // namespace vmq
