#pragma once
// The file-system kit: flushing files and folders, listing a folder, the clock
// reading that names records, and publishing a file by a flushed rename. One rule
// each, used by every folder of the program. Failures carry the operating
// system's text (os_error.h).

#include "common/result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// Flushes the data and size of the open file to disk (fsync).
Result<void> flush_file(int fd);
// The same for the file at `path`.
Result<void> flush_file(const std::filesystem::path& path);

// Flushes a folder, so that the names created, renamed or removed in it survive a
// power loss. Links are followed: flushing the folder a link leads to is harmless.
Result<void> flush_folder(const std::filesystem::path& folder);
// Each of them, stopping at the first failure.
Result<void> flush_folders(const std::set<std::filesystem::path>& folders);

// What a listing does with an entry the system fails to read: end with that
// failure, or skip it and go on (a folder that keeps failing ends the listing
// after a few tries in a row, with the names read so far).
enum class UnreadEntry { fail, skip };

// Creates `folder` with its missing ancestors, and flushes the parent of each
// folder it made, so that the new folders survive a power loss. An existing
// folder is no error.
Result<void> make_folders(const std::filesystem::path& folder);

// Flushes everything written on the file system that holds `path` (syncfs): the
// data of every file and every folder's entries.
Result<void> flush_file_system(const std::filesystem::path& path);

// The names of a folder's entries but "." and "..", in listing order. A folder
// that cannot be opened is a failure.
Result<std::vector<std::string>> folder_entries(const std::filesystem::path& folder,
                                                UnreadEntry unread = UnreadEntry::fail);
// The same for an open folder; `dir_fd` stays open and unchanged.
Result<std::vector<std::string>> folder_entries_at(int dir_fd, UnreadEntry unread = UnreadEntry::fail);

// Nanoseconds since the Unix epoch in decimal without leading zeros; "0" when the
// clock stands before the epoch.
std::string epoch_nanos_text(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// `digits` with zeros in front up to `width` characters; a longer text keeps all.
std::string zero_padded(std::string_view digits, std::size_t width);

// How the temporary file of a publication is opened: replacing a leftover of an
// interrupted write, or only when no file of that name exists yet.
enum class TempFile { truncate, create_new };

// Publishes `content` under `final_path` so that a crash or power loss leaves the
// old file or the new one, never a mix: writes `temp` (in the same folder), flushes
// it, renames it over `final_path`, flushes the folder. A failure before the rename
// leaves `temp` behind for the caller to remove or keep.
Result<void> publish_file(const std::filesystem::path& temp, const std::filesystem::path& final_path,
                          std::string_view content, TempFile mode = TempFile::truncate,
                          unsigned permissions = 0644);

// publish_file through "<path>.tmp", removed again when the write fails. The
// folder must exist.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

} // namespace vmq
