/*
 * Reads whole files at paths that may be hostile or change underfoot. A path is either joined to
 * its base as text or walked folder by folder from an open root; the content is then read from the
 * descriptor, so the type check and the reads concern the same file even if its name is replaced
 * meanwhile.
 */
#include "common/file_bytes.h"

#include "common/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

std::optional<std::filesystem::path> join_outside_path(const std::filesystem::path& base,
                                                       std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    return safe_join(base, relative);
}

UniqueFd open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative) {
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return {};
    std::filesystem::path::const_iterator part = relative.begin();
    if (part == relative.end()) {
        // No system call has failed here, so errno is set by hand for callers that read it.
        errno = ENOENT;
        return {};
    }
    // Stops one part early: for "a/b/c" it opens a, then b inside a, and leaves c to the final
    // open. O_NOFOLLOW covers only the last part of a name, hence one openat per part.
    for (std::filesystem::path::const_iterator next = std::next(part); next != relative.end();
         part = next++) {
        UniqueFd inner(
            ::openat(folder.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            return {};
        folder = std::move(inner);
    }
    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    return UniqueFd(::openat(folder.get(), part->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

std::optional<std::vector<std::uint8_t>> read_open_file(int fd) {
    struct stat st {};
    // Refuses folders and devices, and also a FIFO, which a non-blocking open lets through.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The spare byte lets the read that finds the end run without growing: 10 bytes get a buffer
    // of 11.
    std::vector<std::uint8_t> content(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A file may grow after fstat. Without room left, read would be asked for 0 bytes and its
        // answer of 0 taken for the end.
        if (filled == content.size())
            content.resize(content.size() * 2);
        const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0) {
            content.resize(filled);
            return content;
        }
        filled += static_cast<std::size_t>(n);
    }
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    return read_open_file(fd.get());
}

} // namespace vmq
