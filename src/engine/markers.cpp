#include "engine/markers.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "common/utf8.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

namespace vmq {
namespace {

// A marker that cannot be read counts as missing.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    Result<std::optional<std::string>> read = read_file(path);
    if (!read.ok())
        return std::nullopt;
    return std::move(read).value();
}

// Names are bytes on Linux; the markers hold UTF-8.
std::string relative_text(const std::filesystem::path& relative) {
    std::string text = sanitize_utf8(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

std::vector<FileEntry> read_installed_files(const std::filesystem::path& folder) {
    if (auto text = read_text(folder / kInstalledMarker)) {
        auto files = installed_files_from_json(*text);
        if (files.ok() && !files->empty())
            return std::move(files).value();
    }
    if (auto marker = read_game_marker(folder); marker && !marker->files.empty())
        return std::move(marker->files);
    return {};
}

std::vector<FileEntry> entries_with_recorded_size(const std::filesystem::path& folder,
                                                  std::vector<FileEntry> entries) {
    std::erase_if(entries, [&](const FileEntry& entry) {
        const auto target = safe_join(folder, entry.path);
        struct stat info {};
        return !target || ::stat(target->c_str(), &info) != 0 ||
               static_cast<std::uint64_t>(info.st_size) != entry.size;
    });
    return entries;
}

Result<void> write_installed_marker(const std::filesystem::path& folder,
                                    const std::vector<FileEntry>& files) {
    if (Result<void> flushed = flush_file_system(folder); !flushed.ok())
        return flushed;
    return replace_file(folder / kInstalledMarker, installed_files_to_json(files));
}

Result<bool> settle_installed_marker(const std::filesystem::path& folder, const std::vector<FileEntry>& files) {
    std::string text = installed_files_to_json(files);
    if (read_text(folder / kInstalledMarker) == text)
        return false;
    if (Result<void> written = replace_file(folder / kInstalledMarker, text); !written.ok())
        return written.err();
    return true;
}

std::optional<GameMarker> read_game_marker(const std::filesystem::path& folder) {
    auto text = read_text(folder / kGameMarker);
    if (!text)
        return std::nullopt;
    auto marker = game_marker_from_json(*text);
    if (!marker.ok())
        return std::nullopt;
    return std::move(marker).value();
}

Result<void> write_game_marker(const std::filesystem::path& folder, std::string_view slug,
                               std::string_view version, std::string_view platform,
                               const std::vector<FileEntry>& files) {
    if (Result<void> flushed = flush_file_system(folder); !flushed.ok())
        return flushed;
    return replace_file(folder / kGameMarker, game_marker_to_bytes(slug, version, platform, files));
}

Result<std::vector<FoundFile>> scan_install_folder(const std::filesystem::path& folder) {
    std::vector<FoundFile> files;
    std::vector<std::filesystem::path> ancestors;
    auto walked = walk_install_folder(folder, folder, files, ancestors);
    if (!walked.ok())
        return walked.err();
    return files;
}

Result<std::vector<FileEntry>> scan_install_files(const std::filesystem::path& folder) {
    auto found = scan_install_folder(folder);
    if (!found.ok())
        return found.err();
    std::vector<FileEntry> files;
    files.reserve(found->size());
    for (FoundFile& f : found.value())
        files.push_back(std::move(f.entry));
    return files;
}

Result<void> walk_install_folder(const std::filesystem::path& root, const std::filesystem::path& dir,
                                 std::vector<FoundFile>& out, std::vector<std::filesystem::path>& ancestors) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        return fail(os_error_text(ec));
    ancestors.push_back(dir);
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path path = it->path();
        std::error_code type_ec;
        const auto status = std::filesystem::status(path, type_ec);
        if (std::filesystem::is_directory(status)) {
            // A link back to a folder being walked would never end.
            const bool loop =
                std::any_of(ancestors.begin(), ancestors.end(),
                            [&](const std::filesystem::path& a) { return same_folder(a, path); });
            if (loop)
                continue;
            auto walked = walk_install_folder(root, path, out, ancestors);
            if (!walked.ok())
                return walked;
            continue;
        }
        if (!std::filesystem::is_regular_file(status))
            continue;
        std::filesystem::path name = path.lexically_relative(root);
        std::string rel = relative_text(name);
        if (std::find(kLauncherFiles.begin(), kLauncherFiles.end(), rel) != kLauncherFiles.end())
            continue;
        std::error_code size_ec;
        const auto size = std::filesystem::file_size(path, size_ec);
        FileEntry entry;
        entry.path = std::move(rel);
        entry.size = size_ec ? 0 : size;
        out.push_back({std::move(entry), std::move(name)});
    }
    if (ec)
        return fail(os_error_text(ec));
    ancestors.pop_back();
    return ok();
}

} // namespace vmq
