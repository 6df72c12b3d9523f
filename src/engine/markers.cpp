#include "engine/markers.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "json/codec.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace vmq {
namespace {

// Names are bytes on Linux; the markers hold UTF-8.
std::string relative_text(const std::filesystem::path& relative) {
    std::string text = sanitize_utf8(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::vector<FileEntry> read_marker_files(const std::filesystem::path& folder) {
    if (auto text = read_launcher_file(folder, kInstalledMarker)) {
        auto files = installed_files_from_json(*text);
        if (files.ok() && !files->empty())
            return std::move(files).value();
    }
    if (auto marker = read_game_marker(folder); marker && !marker->files.empty())
        return std::move(marker->files);
    return {};
}

// Applies the journal's complete lines: an entry (a JSON object) replaces the
// entry of its path; a path (a JSON string) is one about to be replaced, left
// out until an entry for it follows.
void replay_journal(std::string_view text, std::vector<FileEntry>& files) {
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < files.size(); ++i)
        at[files[i].path] = i;
    std::unordered_set<std::string> unsettled;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with('"')) {
            if (auto path = json::read_json<std::string>(line); path.ok())
                unsettled.insert(std::move(path).value());
            continue;
        }
        auto entry = json::read_json<FileEntry>(line);
        if (!entry.ok())
            continue;
        unsettled.erase(entry->path);
        if (const auto found = at.find(entry->path); found != at.end()) {
            files[found->second] = std::move(entry).value();
            continue;
        }
        at[entry->path] = files.size();
        files.push_back(std::move(entry).value());
    }
    if (!unsettled.empty())
        std::erase_if(files, [&](const FileEntry& entry) { return unsettled.contains(entry.path); });
}

// Appends `lines` to the journal and flushes them; a new journal's name is
// flushed too. A line cut short by a kill is ended first, so that it spoils
// nothing after it.
Result<void> append_journal(const std::filesystem::path& folder, std::string lines) {
    const std::filesystem::path path = folder / kInstalledJournal;
    // Read too: the last byte says whether a line was cut short.
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    bool created = true;
    UniqueFd fd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
    if (!fd && errno == EEXIST) {
        created = false;
        fd.reset(::open(path.c_str(), kFlags));
    }
    if (!fd)
        return fail(os_error_text(errno));
    if (!created) {
        struct stat info {};
        char last = '\n';
        if (::fstat(fd.get(), &info) == 0 && info.st_size > 0 &&
            ::pread(fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n')
            lines.insert(lines.begin(), '\n');
    }
    if (Result<void> written = write_all(fd.get(), lines); !written.ok())
        return written;
    if (::fdatasync(fd.get()) != 0)
        return fail(os_error_text(errno));
    if (created)
        return flush_folder(folder);
    return ok();
}

} // namespace

std::vector<FileEntry> read_installed_files(const std::filesystem::path& folder) {
    std::vector<FileEntry> files = read_marker_files(folder);
    if (auto text = read_launcher_file(folder, kInstalledJournal))
        replay_journal(*text, files);
    return files;
}

Result<void> journal_replacing(const std::filesystem::path& folder, const std::vector<std::string>& paths) {
    std::string lines;
    for (const std::string& path : paths) {
        lines += json::to_json(path);
        lines += '\n';
    }
    return append_journal(folder, std::move(lines));
}

Result<void> journal_installed(const std::filesystem::path& folder, const std::vector<FileEntry>& entries) {
    std::string lines;
    for (const FileEntry& entry : entries) {
        lines += json::to_json(FileEntry{entry.path, entry.size, entry.sha256, std::nullopt});
        lines += '\n';
    }
    return append_journal(folder, std::move(lines));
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

namespace {

// Removes the journal of files placed since the marker was written, flushed. Done
// before a new list takes the marker's place: a power cut between the two then
// loses lines (files fetched again), never adds old ones to it. True when there
// was one.
Result<bool> drop_installed_journal(const std::filesystem::path& folder) {
    return remove_launcher_file(folder, kInstalledJournal);
}

} // namespace

Result<void> write_installed_marker(const std::filesystem::path& folder, const std::vector<FileEntry>& files,
                                    std::span<const std::uint64_t> sizes) {
    if (Result<bool> dropped = drop_installed_journal(folder); !dropped.ok())
        return dropped.err();
    if (Result<void> flushed = flush_file_system(folder); !flushed.ok())
        return flushed;
    return replace_launcher_file(folder, kInstalledMarker, installed_files_to_json(files, sizes));
}

// A journal left beside the marker would add its lines to the new list: its
// presence is a change too.
Result<bool> settle_installed_marker(const std::filesystem::path& folder,
                                     const std::vector<FileEntry>& files) {
    std::string text = installed_files_to_json(files);
    Result<bool> dropped = drop_installed_journal(folder);
    if (!dropped.ok())
        return dropped.err();
    if (!dropped.value() && read_launcher_file(folder, kInstalledMarker) == text)
        return false;
    if (Result<void> written = replace_launcher_file(folder, kInstalledMarker, text); !written.ok())
        return written.err();
    return true;
}

std::optional<GameMarker> read_game_marker(const std::filesystem::path& folder) {
    auto text = read_launcher_file(folder, kGameMarker);
    if (!text)
        return std::nullopt;
    auto marker = game_marker_from_json(*text);
    if (!marker.ok())
        return std::nullopt;
    return std::move(marker).value();
}

Result<void> write_game_marker(const std::filesystem::path& folder, std::string_view slug,
                               std::string_view version, std::string_view platform,
                               const std::vector<FileEntry>& files, std::span<const std::uint64_t> sizes) {
    if (Result<void> flushed = flush_file_system(folder); !flushed.ok())
        return flushed;
    return replace_launcher_file(folder, kGameMarker,
                                 game_marker_to_bytes(slug, version, platform, files, sizes));
}

namespace {

// A folder as the file system knows it, whatever path leads to it.
struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folder_id(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

// Appends the files of `dir` to `out`. `ancestors` holds the identities of the
// folders being walked, taken once on the way down, so that a link back to one of
// them is not walked again: a folder is compared with its ancestors by number,
// not by reading each of their paths again, which cost the cube of the depth.
Result<void> walk_folder(const std::filesystem::path& root, const std::filesystem::path& dir,
                         std::vector<FoundFile>& out, std::vector<FolderId>& ancestors) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        return fail(os_error_text(ec));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path path = it->path();
        std::error_code type_ec;
        const auto status = std::filesystem::status(path, type_ec);
        if (std::filesystem::is_directory(status)) {
            // The launcher's staging folder holds no file of the game.
            if (dir == root && is_launcher_name(path.filename().native()))
                continue;
            // A link back to a folder being walked would never end.
            const std::optional<FolderId> id = folder_id(path);
            if (!id || std::find(ancestors.begin(), ancestors.end(), *id) != ancestors.end())
                continue;
            ancestors.push_back(*id);
            auto walked = walk_folder(root, path, out, ancestors);
            ancestors.pop_back();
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
    return ok();
}

} // namespace

Result<std::vector<FoundFile>> scan_install_folder(const std::filesystem::path& folder) {
    std::vector<FoundFile> files;
    std::vector<FolderId> ancestors;
    if (const std::optional<FolderId> top = folder_id(folder))
        ancestors.push_back(*top);
    auto walked = walk_folder(folder, folder, files, ancestors);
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

} // namespace vmq
