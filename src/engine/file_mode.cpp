/*
 * Settles the permission bits of a new file before it takes its final name. settle_mode copies the
 * bits of a target that exists; otherwise it reads the first bytes of the new file and leaves the
 * choice to mark_if_program, which changes the mode through the open descriptor.
 */
#include "engine/file_mode.h"

#include "common/os_error.h"
#include "common/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {

bool starts_like_program(std::span<const unsigned char> head) {
    constexpr std::array<unsigned char, 4> elf = {0x7f, 'E', 'L', 'F'};
    // The size is tested first because std::equal reads four bytes of head whatever its length.
    if (head.size() >= elf.size() && std::equal(elf.begin(), elf.end(), head.begin()))
        return true;
    return head.size() >= 2 && head[0] == '#' && head[1] == '!';
}

mode_t with_execute_bits(mode_t mode) {
    mode |= S_IXUSR;
    // Mode 0640 becomes 0750: the group may read and so may run it, others gain nothing.
    if (mode & S_IRGRP)
        mode |= S_IXGRP;
    if (mode & S_IROTH)
        mode |= S_IXOTH;
    return mode;
}

mode_t kept_mode(mode_t mode) {
    return mode & (S_IRWXU | S_IRWXG | S_IRWXO);
}

Result<void> mark_if_program(int fd, std::span<const unsigned char> head) {
    if (!starts_like_program(head))
        return ok();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ::fchmod(fd, with_execute_bits(kept_mode(st.st_mode))) != 0)
        return fail(os_error_text(errno));
    return ok();
}

Result<void> settle_mode(const std::filesystem::path& path, const std::filesystem::path& target) {
    struct stat old {};
    // Every failure of stat, not just a missing target, leads on to the check for a program.
    if (::stat(target.c_str(), &old) == 0) {
        if (::chmod(path.c_str(), kept_mode(old.st_mode)) != 0)
            return fail(os_error_text(errno));
        return ok();
    }
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    std::array<unsigned char, kProgramHead> head{};
    ssize_t n = 0;
    do {
        n = ::pread(fd.get(), head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail(os_error_text(errno));
    // Passes on just the n bytes read, so an empty file gives an empty span.
    return mark_if_program(fd.get(), std::span(head.data(), static_cast<size_t>(n)));
}

} // namespace vmq
