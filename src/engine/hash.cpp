#include "engine/hash.h"

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vmq {

Result<std::string> sha256_file(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return fail(os_error_text(errno));
    const int fd = file.get();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 digest;
    // A fixed 8 KiB buffer: files of several gigabytes cost no more memory.
    unsigned char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        if (n == 0)
            break;
        digest.update(buf, static_cast<size_t>(n));
    }
    return digest.hex_digest();
}

std::vector<FileEntry> hash_found_files(const std::filesystem::path& folder, std::vector<FoundFile> files) {
    std::vector<FileEntry> hashed;
    hashed.reserve(files.size());
    for (FoundFile& file : files) {
        auto digest = sha256_file(folder / file.name);
        if (!digest.ok())
            continue;
        file.entry.sha256 = std::move(digest).value();
        hashed.push_back(std::move(file.entry));
    }
    return hashed;
}

} // namespace vmq
