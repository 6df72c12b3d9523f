/*
 * Checks paths from outside and reads files whole. read_file_bytes opens first and asks about the
 * descriptor afterwards, so the file whose kind it checks is the one it reads.
 */
#include "rpa/file_bytes.h"

#include "common/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

std::optional<std::filesystem::path> join_outside_path(const std::filesystem::path& base,
                                                       std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    return safe_join(base, relative);
}

bool regular_file_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The size is only a first guess, as the file may grow during the read. With the extra
        // byte a 100-byte file leaves room for the read that returns 0 and needs no doubling, and
        // the doubling does not start from 0, where it would never grow.
        content.emplace(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == content->size())
                content->resize(content->size() * 2);
            const ssize_t n = ::read(fd, content->data() + filled, content->size() - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // What was read before the error is dropped, so the caller gets none and not a
                // part.
                content.reset();
                break;
            }
            if (n == 0) {
                content->resize(filled);
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return content;
}

} // namespace vmq
