/*
 * Records are written, pruned and listed here by file name alone, without reading their contents.
 * A caller takes a stem, writes the record under it, and only once that has succeeded hands the
 * returned path to the pruning step, which deletes everything else. Pruning first would leave a
 * moment with no record on disk. Failures travel back as results.
 */
#include "common/versioned_folder.h"

#include "common/os_error.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vmq {
namespace {

constexpr std::size_t stem_digits = 39;

} // namespace

std::string epoch_nanos_stem() {
    return zero_padded(epoch_nanos_text(), stem_digits);
}

Result<std::filesystem::path> write_versioned_record(const std::filesystem::path& folder,
                                                     std::string_view stem, std::string_view content,
                                                     TempFile mode) {
    // Both names lie in the same folder, so the rename stays within one file system, where it
    // replaces the target in a single step.
    const std::filesystem::path part = folder / (std::string(stem) + ".part");
    const std::filesystem::path final_path = folder / (std::string(stem) + ".json");
    Result<void> published = publish_file(part, final_path, content, mode, 0600);
    if (!published.ok())
        return published.err();
    return final_path;
}

Result<void> remove_other_entries(const std::filesystem::path& folder, const std::filesystem::path& keep) {
    Result<std::vector<std::string>> names = folder_entries(folder, UnreadEntry::skip);
    if (!names.ok())
        return names.err();
    // Only the file name of `keep` is compared, not its folder. If no entry bears that name, every
    // file in the folder is deleted.
    const std::string kept = keep.filename().string();
    // The unlink stands left of "||" below so that it runs for each name; the other way round, the
    // first success would stop all later deletions.
    bool removed = false;
    for (const std::string& name : names.value()) {
        // unlink, not remove: a sub-folder is not ours to delete.
        if (name != kept)
            removed = ::unlink((folder / name).c_str()) == 0 || removed;
    }
    // Flushed, so that a power cut cannot bring an older record back beside the new.
    return removed ? flush_folder(folder) : ok();
}

Result<std::vector<std::filesystem::path>> list_json_files(const std::filesystem::path& folder) {
    Result<std::vector<std::string>> names = folder_entries(folder, UnreadEntry::skip);
    if (!names.ok())
        return names.err();
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names.value()) {
        // The last point decides: "7.json" is listed, while "7.json.part" has the extension "part"
        // and is passed over, so a half-written record is not offered.
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0)
            continue;
        if (name.compare(dot + 1, std::string::npos, "json") == 0)
            files.push_back(folder / name);
    }
    return files;
}

Result<void> remove_dir_if_exists(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return ok();
    std::error_code ec;
    // An error can come after part of the tree is already gone, so a failure does not mean the
    // folder is intact.
    std::filesystem::remove_all(path, ec);
    if (ec)
        return fail("cannot remove " + path.string() + ": " + os_error_text(ec));
    return ok();
}

} // namespace vmq
