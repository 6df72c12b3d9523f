/*
 * Finds the processes that belong to a folder by walking /proc once and comparing each one's
 * executable and working directory with the root. The comparison is on text, so the root must be
 * absolute and without symbolic links, as the kernel's link targets are. Processes that vanish or
 * cannot be read on the way are left out; a failure to list /proc itself fails the call.
 */
#include "platform/process_scan.h"

#include "common/file_io.h"
#include "common/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vmq {

namespace {

bool is_pid(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// The target of a /proc link, or "" when it cannot be read (the process ended,
// or belongs to another user).
std::string link_target(const std::string& link) {
    std::string target(4096, '\0');
    // readlink adds no terminator and cuts long targets silently, so a completely filled buffer is
    // treated as unreadable.
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The short name from /proc/<pid>/comm without its line end; none when it
// cannot be read (the process ended).
std::optional<std::string> short_name(const std::string& base) {
    Result<std::optional<std::string>> read = read_file(base + "/comm");
    if (!read.ok() || !read.value() || read.value()->empty())
        return std::nullopt;
    std::string name = std::move(*read.value());
    if (name.back() == '\n')
        name.pop_back();
    // The kernel keeps at most 15 bytes of the name and may cut a multi-byte character in half.
    return sanitize_utf8(name);
}

// The byte after the prefix must be a slash, so /games/ab is not below /games/a. The root must not
// be empty, as back() is called on it.
bool is_at_or_below(std::string_view path, std::string_view root) {
    if (path.substr(0, root.size()) != root)
        return false;
    if (path.size() == root.size() || root.back() == '/')
        return true;
    return path[root.size()] == '/';
}

} // namespace

Result<std::vector<RunningProcess>> processes_under(const std::filesystem::path& root) {
    const std::string root_text = root.string();
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return fail(std::strerror(errno));
    const std::string self = std::to_string(::getpid());
    std::vector<RunningProcess> found;
    errno = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!is_pid(entry->d_name) || self == entry->d_name)
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        // A script's executable is its interpreter, outside the root, so the working directory
        // gets a say too. The break keeps a process that matches on both from being listed twice.
        for (const char* link : {"/exe", "/cwd"}) {
            const std::string target = link_target(base + link);
            if (target.empty() || !is_at_or_below(target, root_text))
                continue;
            if (std::optional<std::string> name = short_name(base))
                found.push_back({std::atoi(entry->d_name), std::move(*name)});
            break;
        }
        // The reads above may leave errno set, which the check after the loop would take for a
        // readdir failure.
        errno = 0;
    }
    if (errno != 0)
        return fail(std::strerror(errno));
    std::sort(found.begin(), found.end(),
              [](const RunningProcess& a, const RunningProcess& b) { return a.pid < b.pid; });
    return found;
}

} // namespace vmq
