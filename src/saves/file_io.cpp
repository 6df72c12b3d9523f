#include "saves/file_io.h"

#include "common/os_error.h"
#include "common/sha256.h"
#include "saves/save_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq::saves {
namespace {

// Large enough that hashing is not dominated by system calls, small enough for
// several files in flight at once.
constexpr std::size_t io_block = 1 << 20;

// Continues a copy at `offset` of both files.
Result<void> copy_by_reading(int from, int to, off_t offset) {
    std::unique_ptr<char[]> buf(new char[io_block]);
    for (;;) {
        const ssize_t n = ::pread(from, buf.get(), io_block, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(os_error_text(errno));
        if (n == 0)
            return ok();
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::pwrite(to, buf.get() + done, static_cast<std::size_t>(n - done), offset + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return fail(os_error_text(w < 0 ? errno : EIO));
            done += w;
        }
        offset += n;
    }
}

} // namespace

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: should a FIFO have taken the name since it was examined, the open
    // returns at once instead of waiting for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP)
            return fail(std::string(symbolic_link_text));
        return fail(os_error_text(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(os_error_text(errno));
    if (S_ISDIR(info.st_mode))
        return fail(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode))
        return fail(std::string(reparse_point_text));
    return fd;
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd.ok())
        return fd.err();
    std::string content;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(os_error_text(errno));
        if (n == 0)
            return content;
        content.append(buf, static_cast<std::size_t>(n));
    }
}

Result<std::string> sha256_fd(int fd) {
    std::unique_ptr<char[]> buf(new char[io_block]);
    Sha256 digest;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf.get(), io_block, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(os_error_text(errno));
        if (n == 0)
            return digest.hex_digest();
        digest.update(buf.get(), static_cast<std::size_t>(n));
        offset += n;
    }
}

Result<bool> names_open_file(const std::filesystem::path& path, int fd) {
    struct stat open {};
    if (::fstat(fd, &open) != 0)
        return fail(os_error_text(errno));
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return false;
        return fail(os_error_text(errno));
    }
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

Result<std::uint64_t> copy_file_contents(int from, int to) {
    loff_t in_offset = 0;
    loff_t out_offset = 0;
    bool kernel_copy = true;
    while (kernel_copy) {
        const ssize_t n = ::copy_file_range(from, &in_offset, to, &out_offset, io_block * 16, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Not offered between these two file systems: copy through user space.
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                return fail(os_error_text(errno));
            kernel_copy = false;
            break;
        }
        if (n == 0)
            break;
    }
    if (!kernel_copy) {
        Result<void> copied = copy_by_reading(from, to, in_offset);
        if (!copied.ok())
            return copied.err();
    }
    struct stat source {};
    if (::fstat(from, &source) != 0)
        return fail(os_error_text(errno));
    // As the file managers copy: the permission bits and the modification time go
    // along (games show a save's time from it).
    if (::fchmod(to, source.st_mode & 07777) != 0)
        return fail(os_error_text(errno));
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(to, times) != 0)
        return fail(os_error_text(errno));
    // Starting the write-back of every copy as soon as it is made lets the disk work
    // while the hashes run; the flush at the end then mostly finds it done.
    if (::sync_file_range(to, 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
        return fail(os_error_text(errno));
    struct stat copy {};
    if (::fstat(to, &copy) != 0)
        return fail(os_error_text(errno));
    return static_cast<std::uint64_t>(copy.st_size);
}

Result<UniqueFd> create_new_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return fail(os_error_text(errno));
    return fd;
}

Result<void> make_new_folder(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0)
        return fail(os_error_text(errno));
    return ok();
}

Result<void> make_parent_folders(const std::vector<std::filesystem::path>& targets,
                                 std::set<std::filesystem::path>& made) {
    for (const std::filesystem::path& target : targets) {
        std::vector<std::filesystem::path> missing;
        for (auto folder = target.parent_path(); !made.contains(folder); folder = folder.parent_path())
            missing.push_back(folder);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            Result<void> made_one = make_new_folder(*it);
            if (!made_one.ok())
                return made_one;
            made.insert(*it);
        }
    }
    return ok();
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return fail(os_error_text(errno));
    return ok();
}

} // namespace vmq::saves
