#pragma once
// The low-level file work of the save code, beside the common kit's descriptor,
// whole writes and flushes: hashing an open file and kernel-side copies.
// Everything opens with O_NOFOLLOW, and a name that is not a regular file is
// refused before it is read, so a FIFO put where a save file was never blocks a
// read.

#include "common/result.h"
#include "common/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vmq::saves {

// Opens a regular file for reading without following a link in its last part.
// A link gives the symbolic-link text, a folder the OS text, any other kind of
// entry the reparse text.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// The whole content of a regular file, opened as above.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// Lowercase hex SHA-256 of the whole file behind `fd`, read from offset 0 with
// pread, so the descriptor's own offset is left alone.
Result<std::string> sha256_fd(int fd);

// Whether `path` (its last part not followed) still names the file open at `fd`:
// the same device and inode. A name that is gone, or stands for another file since
// the open, answers false.
Result<bool> names_open_file(const std::filesystem::path& path, int fd);

// Copies the whole content of `from` (from offset 0) into `to`, which is empty,
// in the kernel where it can; takes over the permission bits and times of `from`;
// starts writing `to` back to disk without waiting (flush_files waits). Answers
// the size of `to`.
Result<std::uint64_t> copy_file_contents(int from, int to);

// Creates `path` as a new file (never replacing or following anything) open for
// reading and writing.
Result<UniqueFd> create_new_file(const std::filesystem::path& path);

// Makes a folder that must be new: mkdir, which fails when anything has the name.
Result<void> make_new_folder(const std::filesystem::path& path, mode_t mode = 0777);

// Makes the missing folders above each target file, one by one, down from the
// nearest folder in `made` (every target lies below one), and adds them to `made`.
// Done before the copies start, so that no two workers race to make a folder.
Result<void> make_parent_folders(const std::vector<std::filesystem::path>& targets,
                                 std::set<std::filesystem::path>& made);

// Renames `from` to `to` only when `to` does not exist. Plain rename would
// silently replace an empty folder at `to`.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vmq::saves
