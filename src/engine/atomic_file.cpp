/*
 * Writes the content to a sibling file and renames it over the target; when a write, flush, close
 * or rename fails, the sibling is removed and the error returned.
 */
#include "engine/atomic_file.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vmq {
namespace {

Result<void> write_and_sync(int fd, std::string_view content) {
    if (Result<void> written = write_all(fd, content); !written.ok())
        return written;
    if (::fsync(fd) != 0)
        return fail(os_error_text(errno));
    return ok();
}

} // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::path temp = path;
    // Appended to the whole name, so a.json gives a.json.tmp in the same folder: rename cannot
    // cross filesystems.
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(os_error_text(errno));
    auto written = write_and_sync(fd, content);
    // Close runs even after a failed write, whose error is then kept over its own.
    if (::close(fd) != 0 && written.ok())
        written = fail(os_error_text(errno));
    if (!written.ok()) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(os_error_text(err));
    }
    // The rename itself survives a crash only once the folder is flushed.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // Failure here goes unreported: the new content already has its final name.
    if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return ok();
}

} // namespace vmq
