#pragma once
// Removal below a folder that follows no link in any component. The folder is
// opened once; every path below it is reached from that descriptor, each level
// opened without following a link (openat2 with RESOLVE_NO_SYMLINKS and
// RESOLVE_BENEATH where the kernel has it, else openat with O_NOFOLLOW and
// O_DIRECTORY one level at a time), and the last level is removed with unlinkat
// from the folder that holds it. A link that another program put in place of a
// folder (a game's "lib" made a link to the user's documents) is therefore never
// walked through: what lies behind it is out of reach, and the link itself is
// only ever removed as an entry of its own. The folder's own path is the
// caller's and is opened as given.

#include "common/result.h"
#include "common/unique_fd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vmq {

class LinkFreeFolder {
  public:
    // The folder at `folder`, links in its own path followed. Fails with the
    // system's text when it cannot be opened as a folder.
    static Result<LinkFreeFolder> open(const std::filesystem::path& folder);
    // The same, but a link at the last level of `folder` is not followed: none
    // when `folder` is missing, a link or not a folder.
    static Result<std::optional<LinkFreeFolder>> open_unfollowed(const std::filesystem::path& folder);

    int fd() const { return fd_.get(); }

    // What is at `relative` (a link is reported as the link). None when it is
    // missing, or when a level above it is missing, is no folder or is a link,
    // or when a name on the way is too long for the file system. A path that
    // is absolute or holds a ".." part is never below the folder: none as well.
    std::optional<struct stat> status(const std::filesystem::path& relative) const;

    // Removes the file or link at `relative`; a folder there stays. True when an
    // entry went; false when there was nothing to remove as status() sees it.
    Result<bool> remove_file(const std::filesystem::path& relative) const;
    // Removes the folder at `relative` when it is empty: true when it went;
    // false when it is not empty, not a folder or not there.
    Result<bool> remove_empty_folder(const std::filesystem::path& relative) const;
    // Removes whatever is at `relative`, a folder with all it holds; a link goes
    // itself. Nothing there is no failure.
    Result<void> remove_tree(const std::filesystem::path& relative) const;
    // Removes everything inside the folder; the folder itself stays.
    Result<void> remove_contents() const;
    // Flushes the folder at `relative` (the folder itself for an empty path) when
    // it is there as a folder, so that the names removed in it survive a power
    // loss. Nothing there is no failure.
    Result<void> flush(const std::filesystem::path& relative = {}) const;

  private:
    explicit LinkFreeFolder(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// LinkFreeFolder::remove_file from a folder given by its path; a folder that
// cannot be opened has nothing to remove (false).
Result<bool> remove_file_below(const std::filesystem::path& folder, const std::filesystem::path& relative);

// The levels of a path below a folder, empty and "." parts skipped; none for a
// path that is absolute or climbs out with "..".
std::optional<std::vector<std::string>> path_levels(const std::filesystem::path& relative);

// Removes the entry `name` of the open folder `dir`, a folder with all it holds,
// never through a link. Nothing there is no failure.
Result<void> remove_entry_below(int dir, const std::string& name);

// For tests: whether openat2 is tried at all (it is unless set false), so that
// the level-by-level walk is tested on kernels that have openat2 too.
void allow_openat2(bool allowed);

} // namespace vmq
