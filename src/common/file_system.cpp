/*
 * Makes changes to files and folders durable and lists folders. Publishing a file builds on the
 * smaller steps: the content is written and flushed under a temporary name, renamed, and then the
 * holding folder is flushed. Making folders flushes each parent in the same way. Failures are
 * returned as the text of errno, and a sequence stops at its first failed step.
 */
#include "common/file_system.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Takes over `fd`, an open folder.
Result<std::vector<std::string>> read_entries(UniqueFd fd, UnreadEntry unread) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir)
        return fail(os_error_text(errno));
    // From here closedir closes the descriptor, so fd must give it up or it would be closed twice.
    // Until fdopendir succeeds, fd still owns it.
    fd.release();
    constexpr int max_failures_in_a_row = 8;
    int failures_in_a_row = 0;
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno == 0)
                return names;
            if (unread == UnreadEntry::fail)
                return fail(os_error_text(errno));
            // Eight failures in a row are skipped and the ninth ends the listing; any entry read
            // in between starts the count again.
            if (++failures_in_a_row > max_failures_in_a_row)
                return names;
            continue;
        }
        failures_in_a_row = 0;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

} // namespace

Result<void> flush_file(int fd) {
    if (::fsync(fd) != 0)
        return fail(os_error_text(errno));
    return ok();
}

Result<void> flush_file(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    return flush_file(fd.get());
}

Result<void> flush_folder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    return flush_file(fd.get());
}

Result<void> flush_folders(const std::set<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        if (Result<void> flushed = flush_folder(folder); !flushed.ok())
            return flushed;
    }
    return ok();
}

Result<void> make_folders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    // Climbs from the folder to its nearest existing ancestor. For "a/b/c" with only a present it
    // collects a/b/c, then a/b. A relative path ends as an empty one, an absolute one at the root,
    // which is its own parent.
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0)
            break;
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    // Outermost first, since mkdir needs the parent to exist. EEXIST is accepted because another
    // process may have made the folder since the stat.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
            return fail(os_error_text(errno));
        // A single relative name such as "a" has no parent path; its parent is the current folder.
        const std::filesystem::path parent = it->has_parent_path() ? it->parent_path() : ".";
        if (Result<void> flushed = flush_folder(parent); !flushed.ok())
            return flushed;
    }
    // Neither stat above nor EEXIST tells a folder from a file, so the type is checked at the end.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return fail(os_error_text(errno));
    if (!S_ISDIR(info.st_mode))
        return fail(os_error_text(ENOTDIR));
    return ok();
}

Result<void> flush_file_system(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    // syncfs acts on the whole file system behind the descriptor, so any file or folder on it will
    // do.
    if (::syncfs(fd.get()) != 0)
        return fail(os_error_text(errno));
    return ok();
}

Result<std::vector<std::string>> folder_entries(const std::filesystem::path& folder, UnreadEntry unread) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    return read_entries(std::move(fd), unread);
}

Result<std::vector<std::string>> folder_entries_at(int dir_fd, UnreadEntry unread) {
    // A descriptor of its own: the listing moves its position and closes it.
    UniqueFd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    return read_entries(std::move(fd), unread);
}

std::string epoch_nanos_text(std::chrono::system_clock::time_point at) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    return nanos > 0 ? std::to_string(nanos) : "0";
}

std::string zero_padded(std::string_view digits, std::size_t width) {
    // "42" at width 5 becomes "00042". The comparison comes first because the unsigned subtraction
    // would wrap for a longer text.
    std::string out(digits.size() < width ? width - digits.size() : 0, '0');
    out.append(digits);
    return out;
}

Result<void> publish_file(const std::filesystem::path& temp, const std::filesystem::path& final_path,
                          std::string_view content, TempFile mode, unsigned permissions) {
    // With O_EXCL the open fails with EEXIST if the temporary name is taken; with O_TRUNC a
    // leftover is emptied and reused.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == TempFile::create_new ? O_EXCL : O_TRUNC);
    UniqueFd fd(::open(temp.c_str(), flags, static_cast<mode_t>(permissions)));
    if (!fd)
        return fail(os_error_text(errno));
    if (Result<void> written = write_all(fd.get(), content); !written.ok())
        return written;
    // Flushed before the rename, or a power loss could leave the final name on a file whose data
    // never reached the disk.
    if (Result<void> flushed = flush_file(fd.get()); !flushed.ok())
        return flushed;
    // Closed by hand because close can report a late write error, which must stop the rename.
    if (::close(fd.release()) != 0)
        return fail(os_error_text(errno));
    if (::rename(temp.c_str(), final_path.c_str()) != 0)
        return fail(os_error_text(errno));
    // The rename survives a power loss only once the folder itself is flushed.
    return flush_folder(final_path.has_parent_path() ? final_path.parent_path() : ".");
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    Result<void> published = publish_file(temp, path, content);
    // If only the folder flush failed, the rename has already taken the temporary name away:
    // unlink finds nothing, and the new content stands at path despite the reported failure.
    if (!published.ok())
        ::unlink(temp.c_str());
    return published;
}

} // namespace vmq
