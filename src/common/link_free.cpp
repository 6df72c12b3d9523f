#include "common/link_free.h"

#include "common/file_system.h"
#include "common/os_error.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> openat2_allowed{true};
// Cleared once the kernel (or a sandbox in front of it) turns the call down.
std::atomic<bool> openat2_known_missing{false};

using Levels = std::vector<std::string>;

// The levels of a path below the folder; none for one that is absolute or
// climbs out with "..". Empty and "." parts name no level.
std::optional<Levels> levels_of(const fs::path& relative) {
    if (relative.has_root_directory() || relative.has_root_name())
        return std::nullopt;
    Levels levels;
    for (const fs::path& part : relative) {
        const std::string& name = part.native();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return std::nullopt;
        levels.push_back(name);
    }
    return levels;
}

// What a missing entry, a link or a file where a folder should be, or a name the
// file system cannot hold answers on the way down: nothing is there to act on.
bool not_there(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == EXDEV;
}

Error failure(const char* what, const fs::path& relative, int error) {
    return fail(std::string(what) + " " + relative.string() + ": " + os_error_text(error));
}

// The folder of the first `count` levels below `base`, opened without following a
// link; an empty descriptor when it is not there as a folder.
Result<UniqueFd> open_levels(int base, const Levels& levels, std::size_t count) {
    if (count == 0) {
        UniqueFd self(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!self)
            return fail(os_error_text(errno));
        return self;
    }
    if (openat2_allowed.load() && !openat2_known_missing.load()) {
        std::string joined;
        for (std::size_t i = 0; i < count; ++i)
            joined += (i == 0 ? "" : "/") + levels[i];
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, base, joined.c_str(), &how, sizeof how);
        if (fd >= 0)
            return UniqueFd(static_cast<int>(fd));
        const int error = errno;
        if (error == ENOSYS || error == E2BIG)
            openat2_known_missing = true;
        else if (error != ENAMETOOLONG && not_there(error))
            return UniqueFd();
        // Anything else (a whole path too long though each name fits, a sandbox's
        // refusal, an interruption) is left to the walk, which decides alone.
    }
    UniqueFd current;
    int at = base;
    for (std::size_t i = 0; i < count; ++i) {
        UniqueFd next(::openat(at, levels[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (not_there(errno))
                return UniqueFd();
            return fail(os_error_text(errno));
        }
        current = std::move(next);
        at = current.get();
    }
    return current;
}

// The open folder that holds the entry at `relative`, and the entry's name.
struct LastLevel {
    UniqueFd parent;
    std::string name;
};

// The folder holding the entry at `relative`, reached from `base` without
// following a link; none when `relative` names no entry below `base` (empty,
// absolute or climbing out) or the way to it is not there: nothing to remove.
Result<std::optional<LastLevel>> open_last_level(int base, const fs::path& relative) {
    std::optional<Levels> levels = levels_of(relative);
    if (!levels || levels->empty())
        return std::optional<LastLevel>();
    Result<UniqueFd> parent = open_levels(base, *levels, levels->size() - 1);
    if (!parent.ok())
        return fail("cannot remove " + relative.string() + ": " + parent.error());
    if (!parent.value())
        return std::optional<LastLevel>();
    return std::optional<LastLevel>(LastLevel{std::move(parent.value()), std::move(levels->back())});
}

Result<void> empty_folder(int top, const fs::path& where);

// Removes the entry `name` of the open folder `dir`, a folder with all it holds.
Result<void> remove_entry_at(int dir, const std::string& name, const fs::path& where) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (not_there(errno))
            return ok();
        return failure("cannot remove", where, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT)
            return ok();
        if (errno != EISDIR)
            return failure("cannot remove", where, errno);
        // It became a folder since it was looked at: removed as one below.
    }
    UniqueFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) {
        if (errno == ENOENT)
            return ok();
        // Replaced by a link or a file meanwhile: that entry goes, unfollowed.
        if (errno == ELOOP || errno == ENOTDIR) {
            if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT)
                return ok();
            return failure("cannot remove", where, errno);
        }
        return failure("cannot open", where, errno);
    }
    if (Result<void> emptied = empty_folder(sub.get(), where); !emptied.ok())
        return emptied;
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return ok();
    return failure("cannot remove", where, errno);
}

// One folder of the walk below: its entries still to go, and which folder it is.
struct WalkLevel {
    std::vector<std::string> names;
    std::size_t next = 0;
    dev_t device = 0;
    ino_t inode = 0;
    fs::path where;
};

Result<WalkLevel> walk_level(int dir, const fs::path& where) {
    Result<std::vector<std::string>> names = folder_entries_at(dir);
    if (!names.ok())
        return fail("cannot list " + where.string() + ": " + names.error());
    struct stat st {};
    if (::fstat(dir, &st) != 0)
        return failure("cannot open", where, errno);
    return WalkLevel{std::move(names).value(), 0, st.st_dev, st.st_ino, where};
}

// Everything inside the open folder `top`, deepest first, with at most two more
// descriptors open however deep the tree goes: each folder is opened from the one
// above, which is closed meanwhile, and on the way back that one is opened again
// through ".." and must be the folder it was (device and inode), so a folder
// moved away meanwhile is never taken for it. A held descriptor per level would
// end a deep tree's removal at the process's limit of open files.
Result<void> empty_folder(int top, const fs::path& where) {
    std::vector<WalkLevel> stack;
    Result<WalkLevel> first = walk_level(top, where);
    if (!first.ok())
        return first.err();
    stack.push_back(std::move(first).value());
    UniqueFd held;
    int at = top;
    while (!stack.empty()) {
        WalkLevel& level = stack.back();
        if (level.next < level.names.size()) {
            const std::string& name = level.names[level.next++];
            const fs::path entry = level.where / name;
            struct stat st {};
            if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (not_there(errno))
                    continue;
                return failure("cannot remove", entry, errno);
            }
            if (!S_ISDIR(st.st_mode)) {
                if (Result<void> removed = remove_entry_at(at, name, entry); !removed.ok())
                    return removed;
                continue;
            }
            // An empty folder goes without being opened.
            if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0)
                continue;
            UniqueFd sub(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) {
                // Gone, or replaced by a link or a file meanwhile: that entry goes, unfollowed.
                if (Result<void> removed = remove_entry_at(at, name, entry); !removed.ok())
                    return removed;
                continue;
            }
            Result<WalkLevel> below = walk_level(sub.get(), entry);
            if (!below.ok())
                return below.err();
            stack.push_back(std::move(below).value());
            held = std::move(sub);
            at = held.get();
            continue;
        }
        if (stack.size() == 1)
            return ok();
        stack.pop_back();
        WalkLevel& parent = stack.back();
        if (stack.size() == 1) {
            held.reset();
            at = top;
        } else {
            UniqueFd up(::openat(at, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!up || ::fstat(up.get(), &st) != 0)
                return failure("cannot open", parent.where, errno);
            if (st.st_dev != parent.device || st.st_ino != parent.inode)
                return fail("cannot remove " + parent.where.string() + ": it was moved while it was removed");
            held = std::move(up);
            at = held.get();
        }
        const std::string& done = parent.names[parent.next - 1];
        if (::unlinkat(at, done.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return failure("cannot remove", parent.where / done, errno);
    }
    return ok();
}

} // namespace

Result<LinkFreeFolder> LinkFreeFolder::open(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail("cannot open " + folder.string() + ": " + os_error_text(errno));
    return LinkFreeFolder(std::move(fd));
}

Result<std::optional<LinkFreeFolder>> LinkFreeFolder::open_unfollowed(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (not_there(errno))
            return std::optional<LinkFreeFolder>();
        return fail("cannot open " + folder.string() + ": " + os_error_text(errno));
    }
    return std::optional<LinkFreeFolder>(LinkFreeFolder(std::move(fd)));
}

std::optional<struct stat> LinkFreeFolder::status(const fs::path& relative) const {
    const std::optional<Levels> levels = levels_of(relative);
    if (!levels)
        return std::nullopt;
    struct stat st {};
    if (levels->empty())
        return ::fstat(fd_.get(), &st) == 0 ? std::optional<struct stat>(st) : std::nullopt;
    Result<UniqueFd> parent = open_levels(fd_.get(), *levels, levels->size() - 1);
    if (!parent.ok() || !parent.value())
        return std::nullopt;
    if (::fstatat(parent->get(), levels->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

Result<bool> LinkFreeFolder::remove_file(const fs::path& relative) const {
    Result<std::optional<LastLevel>> last = open_last_level(fd_.get(), relative);
    if (!last.ok())
        return last.err();
    if (!last.value())
        return false;
    const int parent = last.value()->parent.get();
    const char* name = last.value()->name.c_str();
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (not_there(errno))
            return false;
        return failure("cannot remove", relative, errno);
    }
    if (S_ISDIR(st.st_mode))
        return false;
    if (::unlinkat(parent, name, 0) == 0)
        return true;
    if (errno == ENOENT || errno == EISDIR)
        return false;
    return failure("cannot remove", relative, errno);
}

Result<bool> LinkFreeFolder::remove_empty_folder(const fs::path& relative) const {
    Result<std::optional<LastLevel>> last = open_last_level(fd_.get(), relative);
    if (!last.ok())
        return last.err();
    if (!last.value())
        return false;
    if (::unlinkat(last.value()->parent.get(), last.value()->name.c_str(), AT_REMOVEDIR) == 0)
        return true;
    if (not_there(errno) || errno == ENOTEMPTY || errno == EEXIST)
        return false;
    return failure("cannot remove", relative, errno);
}

Result<void> LinkFreeFolder::remove_tree(const fs::path& relative) const {
    if (const std::optional<Levels> levels = levels_of(relative); levels && levels->empty())
        return remove_contents();
    Result<std::optional<LastLevel>> last = open_last_level(fd_.get(), relative);
    if (!last.ok())
        return last.err();
    if (!last.value())
        return ok();
    return remove_entry_at(last.value()->parent.get(), last.value()->name, relative);
}

Result<void> LinkFreeFolder::remove_contents() const {
    return empty_folder(fd_.get(), fs::path());
}

Result<void> LinkFreeFolder::flush(const fs::path& relative) const {
    const std::optional<Levels> levels = levels_of(relative);
    if (!levels)
        return ok();
    Result<UniqueFd> folder = open_levels(fd_.get(), *levels, levels->size());
    if (!folder.ok())
        return fail("cannot flush " + relative.string() + ": " + folder.error());
    if (!folder.value())
        return ok();
    return flush_file(folder->get());
}

Result<bool> remove_file_below(const fs::path& folder, const fs::path& relative) {
    Result<LinkFreeFolder> below = LinkFreeFolder::open(folder);
    if (!below.ok())
        return false;
    return below->remove_file(relative);
}

std::optional<std::vector<std::string>> path_levels(const fs::path& relative) {
    return levels_of(relative);
}

Result<void> remove_entry_below(int dir, const std::string& name) {
    return remove_entry_at(dir, name, name);
}

void allow_openat2(bool allowed) {
    openat2_allowed = allowed;
}

} // namespace vmq
