/*
 * Finds the running executable through /proc and tells a portable copy from an installed one by a
 * marker beside it.
 */
#include "update/install_location.h"

#include "common/os_error.h"

#include <sys/stat.h>
#include <system_error>

namespace vmq {

Result<std::filesystem::path> running_executable() {
    std::error_code ec;
    // The kernel keeps this link, so the result does not depend on argv[0] or the working
    // directory.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return fail("cannot find the running executable: " + os_error_text(ec));
    }
    return exe;
}

bool has_portable_marker(const std::filesystem::path& folder) {
    struct stat st {};
    // Every stat error, not just a missing entry, counts as no marker.
    return ::stat((folder / ".portable").c_str(), &st) == 0;
}

bool is_portable_install() {
    auto exe = running_executable();
    if (!exe.ok() || !exe.value().has_parent_path()) {
        return false;
    }
    return has_portable_marker(exe.value().parent_path());
}

std::string install_mode() {
    return is_portable_install() ? "portable" : "installer";
}

} // namespace vmq
