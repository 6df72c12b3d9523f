#include "update/swap.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/link_free.h"
#include "common/os_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;

std::string errno_text() {
    return os_error_text(errno);
}

fs::path beside(const fs::path& install_dir, std::string_view suffix) {
    fs::path named = install_dir;
    named += suffix;
    return named;
}

// Without an atomic exchange (a file system that lacks it): move the old tree
// aside, the new one in, and the old one back if the second move fails.
Result<void> swap_by_two_renames(const fs::path& staging, const fs::path& install_dir) {
    const fs::path aside = beside(install_dir, kUpdateAsideSuffix);
    std::error_code ec;
    fs::remove_all(aside, ec);
    if (::rename(install_dir.c_str(), aside.c_str()) != 0) {
        return fail("cannot move the current install aside: " + errno_text());
    }
    if (::rename(staging.c_str(), install_dir.c_str()) != 0) {
        std::string why = errno_text();
        ::rename(aside.c_str(), install_dir.c_str());
        return fail("cannot move the new install into place: " + why);
    }
    if (::rename(aside.c_str(), staging.c_str()) != 0) {
        fs::remove_all(aside, ec);
    }
    return ok();
}

} // namespace

Result<void> swap_in(const fs::path& staging, const fs::path& install_dir) {
    // The staged files must be on disk before the tree that names them is.
    if (Result<void> flushed = flush_file_system(staging); !flushed.ok()) {
        return fail("cannot flush the new install to disk: " + flushed.error());
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return fail("cannot swap the new install into place: " + errno_text());
        }
        auto moved = swap_by_two_renames(staging, install_dir);
        if (!moved.ok()) {
            return moved;
        }
    }
    (void)flush_folder(install_dir.parent_path());
    // The old tree, now under the staging name; a cut before the flush leaves it
    // there for the next start to sweep (sweep_update_leftovers).
    std::error_code ec;
    fs::remove_all(staging, ec);
    (void)flush_folder(install_dir.parent_path());
    return ok();
}

void sweep_update_leftovers(const fs::path& given) {
    fs::path install_dir = given.lexically_normal();
    if (!install_dir.has_filename())
        install_dir = install_dir.parent_path();
    struct stat st {};
    // Without the install folder, a tree moved aside is the only copy there is.
    if (::lstat(install_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    Result<LinkFreeFolder> parent = LinkFreeFolder::open(install_dir.parent_path());
    if (!parent.ok())
        return;
    bool removed = false;
    for (std::string_view suffix : {kUpdateStagingSuffix, kUpdateAsideSuffix, kUpdateDownloadSuffix}) {
        const fs::path leftover = beside(install_dir, suffix).filename();
        if (!parent->status(leftover))
            continue;
        removed = parent->remove_tree(leftover).ok() || removed;
    }
    if (removed)
        (void)parent->flush();
}

Result<void> restart_into(const fs::path& executable) {
    Result<std::optional<std::string>> read = read_file("/proc/self/cmdline");
    const std::string cmdline = read.ok() && read.value() ? *read.value() : std::string();
    std::vector<std::string> args;
    for (std::size_t start = 0; start < cmdline.size();) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string::npos) {
            end = cmdline.size();
        }
        args.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    std::string program = executable.string();
    argv.push_back(program.data());
    for (std::size_t i = 1; i < args.size(); ++i) {
        argv.push_back(args[i].data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    return fail("the update was installed, but the launcher could not restart: " + errno_text());
}

} // namespace vmq
