/*
 * Stores records as files named by their time of writing and guards against half-written ones. The
 * path that write_versioned_record returns is what remove_other_entries expects as the entry to
 * keep. Content first goes to a ".part" file, which is flushed and then renamed to ".json";
 * list_json_files picks by that suffix and so passes over unfinished files. Its result is in
 * directory order, so a caller that wants the newest must sort. Listing and deleting share
 * for_each_entry.
 */
#include "library_cache/versioned_folder.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vmq {
namespace {

// Stems are padded to this width, so comparing names as text compares times; a change would
// misplace new files among those already written.
constexpr std::size_t stem_digits = 39;

Error io_failure(std::string_view action, const std::filesystem::path& path, int err) {
    return fail("cannot " + std::string(action) + " " + path.string() + ": " + os_error_text(err));
}

Error io_failure(std::string_view action, const std::filesystem::path& path, const std::error_code& ec) {
    return fail("cannot " + std::string(action) + " " + path.string() + ": " + os_error_text(ec));
}

// Calls `take` with the name of every entry but "." and "..", in listing order.
// An entry the system cannot read is skipped rather than ending the listing; a
// folder that keeps failing ends it after a few tries in a row.
template <class Take> Result<void> for_each_entry(const std::filesystem::path& folder, Take take) {
    // Closes the directory on every way out, also when take throws.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A missing folder is a failure here, not an empty listing.
    if (!dir)
        return io_failure("list", folder, errno);
    constexpr int max_failures_in_a_row = 8;
    int failures_in_a_row = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // clearing it first is what tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            // Eight failures in a row are retried and the ninth ends the loop. That still answers
            // ok, so the names given to take may be incomplete.
            if (errno == 0 || ++failures_in_a_row > max_failures_in_a_row)
                return ok();
            continue;
        }
        failures_in_a_row = 0;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            take(std::string(name));
    }
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return io_failure("open", folder, errno);
    if (::fsync(fd.get()) != 0)
        return io_failure("flush", folder, errno);
    return ok();
}

} // namespace

Result<std::string> epoch_nanos_stem() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return fail("cannot read the system clock: " + os_error_text(errno));
    // A minus sign among the digits would break the ordering by name.
    if (now.tv_sec < 0)
        return fail("the system clock stands before the Unix epoch");
    // seconds * 10^9 + nanoseconds is, in decimal, the seconds followed by the
    // nanoseconds in nine digits: no 128-bit arithmetic needed.
    std::string nanos = std::to_string(now.tv_nsec);
    // 5 seconds and 42 nanoseconds give "5" and "000000042", so 5000000042; without the inner
    // zeros it would read 542. The outer zeros then fill the stem to its full width.
    std::string digits = std::to_string(now.tv_sec) + std::string(9 - nanos.size(), '0') + nanos;
    return std::string(stem_digits - digits.size(), '0') + digits;
}

Result<std::filesystem::path> write_versioned_record(const std::filesystem::path& folder,
                                                     std::string_view stem, std::string_view content,
                                                     PartFile mode) {
    const std::filesystem::path part = folder / (std::string(stem) + ".part");
    const std::filesystem::path final_path = folder / (std::string(stem) + ".json");
    // create_new fails if a ".part" file of this stem exists; the other mode empties and reuses
    // it.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == PartFile::create_new ? O_EXCL : O_TRUNC);
    // Mode 0600 lets only the owning user read or write the record, and the rename keeps it.
    UniqueFd fd(::open(part.c_str(), flags, 0600));
    if (!fd)
        return io_failure("create", part, errno);
    Result<void> written = write_all(fd.get(), content);
    if (!written.ok())
        return fail("cannot write " + part.string() + ": " + written.error());
    // The data must reach the disk before the rename, or a power loss could leave the final name
    // on an empty or partial file.
    if (::fsync(fd.get()) != 0)
        return io_failure("flush", part, errno);
    // release gives up ownership first, so UniqueFd does not close the descriptor a second time.
    // Closing by hand lets a late write error be reported.
    if (::close(fd.release()) != 0)
        return io_failure("close", part, errno);
    if (::rename(part.c_str(), final_path.c_str()) != 0)
        return io_failure("rename", part, errno);
    // The rename survives a power loss only once the folder itself is flushed.
    Result<void> synced = sync_folder(folder);
    // On this failure the ".json" file already exists under its final name; only its lasting
    // through a power loss is uncertain.
    if (!synced.ok())
        return synced.err();
    return final_path;
}

// Only names are compared, so keep must lie in this folder. Entries that cannot be unlinked are
// passed over; the result tells only whether the folder could be listed.
Result<void> remove_other_entries(const std::filesystem::path& folder, const std::filesystem::path& keep) {
    const std::string kept = keep.filename().string();
    return for_each_entry(folder, [&](const std::string& name) {
        // unlink, not remove: a sub-folder is not ours to delete.
        if (name != kept)
            ::unlink((folder / name).c_str());
    });
}

Result<std::vector<std::filesystem::path>> list_json_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    Result<void> listed = for_each_entry(folder, [&](const std::string& name) {
        const std::size_t dot = name.rfind('.');
        // A name without a dot has no suffix, and one whose only dot comes first, such as ".json",
        // has no stem.
        if (dot == std::string::npos || dot == 0)
            return;
        if (name.compare(dot + 1, std::string::npos, "json") == 0)
            files.push_back(folder / name);
    });
    if (!listed.ok())
        return listed.err();
    return files;
}

Result<void> remove_dir_if_exists(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return ok();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec)
        return io_failure("remove", path, ec);
    return ok();
}

} // namespace vmq
