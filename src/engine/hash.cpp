/*
 * Reads files in chunks through SHA-256 and ties each digest to the file it came from. hash_file
 * does the work: it takes the descriptor's identity before and after the read and keeps it only
 * when the two agree. sha256_file drops the identity, and hash_found_files runs it over a list of
 * found files.
 */
#include "engine/hash.h"

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {
namespace {

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

} // namespace

std::optional<FileIdentity> descriptor_identity(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
    auto hashed = hash_file(path);
    if (!hashed.ok())
        return hashed.err();
    return std::move(hashed->sha256);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

Result<HashedFile> hash_file(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return fail(os_error_text(errno));
    // The advice that follows is a hint for read-ahead; its result is ignored because the read
    // works without it.
    const int fd = file.get();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::optional<FileIdentity> before = descriptor_identity(fd);

    Sha256 digest;
    // A fixed 8 KiB buffer: files of several gigabytes cost no more memory.
    unsigned char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal that arrives before any byte was read is no error; the same read is tried
            // again.
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        if (n == 0)
            break;
        digest.update(buf, static_cast<size_t>(n));
    }
    HashedFile hashed{digest.hex_digest(), descriptor_identity(fd)};
    // A write during the read shows as another size or time. The digest is still returned, but
    // without an identity a caller cannot tie it to the file's present bytes.
    if (hashed.identity != before)
        hashed.identity.reset();
    return hashed;
}

std::vector<FileEntry> hash_found_files(const std::filesystem::path& folder, std::vector<FoundFile> files) {
    std::vector<FileEntry> hashed;
    hashed.reserve(files.size());
    // The result keeps the order of the input, less the files that failed, so its indexes need not
    // match those of the input.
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
