#include "engine/markers.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "common/sha256.h"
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

// The first line of a journal: the list it extends, by the digest of the
// installed-files marker's bytes when it was begun ("" when there was none). A
// list written after it has other bytes, so its lines never add to that list
// even when a kill comes between the list's write and the journal's removal.
std::string journal_header(const std::optional<std::string>& marker_text) {
    return "{\"extends\":\"" + (marker_text ? sha256_hex(*marker_text) : std::string()) + "\"}\n";
}

constexpr std::string_view kHeaderStart = "{\"extends\":";

// How long a journal of a list of `listed_bytes` may be: a few lines for each
// entry (noted, then placed, over more than one unfinished run) and room for the
// files a new version adds. A longer one was not written by an update of this
// folder; it is folded, not read.
std::uint64_t journal_limit(std::size_t listed_bytes) {
    return 4 * static_cast<std::uint64_t>(listed_bytes) + (std::uint64_t{1} << 20);
}

enum class Bounded { missing, read, too_long };

// The file's text when it is a regular file no longer than `limit`; read without
// following a link nor waiting on a FIFO. A file that cannot be read counts as
// missing.
Bounded read_bounded(const std::filesystem::path& path, std::uint64_t limit, std::string& text) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Bounded::missing;
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return Bounded::too_long;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return Bounded::read;
}

// Names are bytes on Linux; the markers hold UTF-8.
std::string relative_text(const std::filesystem::path& relative) {
    std::string text = sanitize_utf8(relative.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The list of the markers, and the bytes of the installed-files marker (none
// when there is none), to which a journal is tied.
std::vector<FileEntry> read_marker_files(const std::filesystem::path& folder,
                                         std::optional<std::string>& marker_text, std::size_t& listed_bytes) {
    marker_text = read_launcher_file(folder, kInstalledMarker);
    listed_bytes = marker_text ? marker_text->size() : 0;
    if (marker_text) {
        auto files = installed_files_from_json(*marker_text);
        if (files.ok() && !files->empty())
            return std::move(files).value();
    }
    if (auto text = read_launcher_file(folder, kGameMarker)) {
        listed_bytes = std::max(listed_bytes, text->size());
        if (auto marker = game_marker_from_json(*text); marker.ok() && !marker->files.empty())
            return std::move(marker->files);
    }
    return {};
}

// Applies the journal's complete lines: an entry (a JSON object) replaces the
// entry of its path; a path (a JSON string) is one about to be replaced, whose
// file stays listed with its hash unknown until an entry for it follows (it may
// hold either version). Those paths go to `noted`. A journal that a later list
// took the place of (its header names other bytes) adds nothing.
void replay_journal(std::string_view text, const std::optional<std::string>& marker_text,
                    std::vector<FileEntry>& files, std::vector<std::string>& noted) {
    if (text.starts_with(kHeaderStart)) {
        const std::string header = journal_header(marker_text);
        if (!text.starts_with(header))
            return;
        text.remove_prefix(header.size());
    }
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
    for (const std::string& path : unsettled) {
        if (const auto found = at.find(path); found != at.end())
            files[found->second].sha256.clear();
    }
    noted.assign(unsettled.begin(), unsettled.end());
}

// Appends `lines` to the journal and flushes them. A new journal is made whole,
// its header (tied to the marker it extends) and first lines, through a flushed
// temporary file. A line cut short by a kill is ended first, so that it spoils
// nothing after it.
Result<void> append_journal(const std::filesystem::path& folder, std::string lines) {
    if (lines.empty())
        return ok();
    const std::filesystem::path path = folder / kInstalledJournal;
    // Read too: the last byte says whether a line was cut short.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd && errno == ENOENT)
        return replace_launcher_file(folder, kInstalledJournal,
                                     journal_header(read_launcher_file(folder, kInstalledMarker)) + lines);
    if (!fd)
        return fail(os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail("The journal of " + folder.string() + " is not a file.");
    char last = '\n';
    if (info.st_size > 0 && ::pread(fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n')
        lines.insert(lines.begin(), '\n');
    if (Result<void> written = write_all(fd.get(), lines); !written.ok())
        return written;
    if (::fdatasync(fd.get()) != 0)
        return fail(os_error_text(errno));
    return ok();
}

} // namespace

InstalledState read_installed_state(const std::filesystem::path& folder) {
    InstalledState state;
    std::optional<std::string> marker_text;
    std::size_t listed_bytes = 0;
    state.files = read_marker_files(folder, marker_text, listed_bytes);
    std::string journal;
    switch (read_bounded(folder / kInstalledJournal, journal_limit(listed_bytes), journal)) {
    case Bounded::missing:
        break;
    case Bounded::read:
        replay_journal(journal, marker_text, state.files, state.noted);
        break;
    case Bounded::too_long:
        // Whatever it says, any listed file may have been replaced.
        for (FileEntry& entry : state.files)
            entry.sha256.clear();
        state.folded = true;
        break;
    }
    return state;
}

std::vector<FileEntry> read_installed_files(const std::filesystem::path& folder) {
    return read_installed_state(folder).files;
}

std::vector<FileEntry> read_installed_marker(const std::filesystem::path& folder) {
    const std::optional<std::string> text = read_launcher_file(folder, kInstalledMarker);
    if (!text)
        return {};
    auto files = installed_files_from_json(*text);
    return files.ok() ? std::move(files).value() : std::vector<FileEntry>{};
}

bool has_installed_journal(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat((folder / kInstalledJournal).c_str(), &info) == 0;
}

Result<void> journal_replacing(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                               std::unordered_set<std::string>* noted) {
    std::string lines;
    for (const std::string& path : paths) {
        if (noted && !noted->insert(path).second)
            continue;
        lines += json::to_json(path);
        lines += '\n';
    }
    return append_journal(folder, std::move(lines));
}

Result<void> journal_installed(const std::filesystem::path& folder, const std::vector<FileEntry>& entries,
                               std::unordered_set<std::string>* noted) {
    std::string lines;
    for (const FileEntry& entry : entries) {
        if (noted)
            noted->erase(entry.path);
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
// only once a new list has taken the marker's place: until then its lines are
// facts the old list lacks (a file noted as about to be replaced holds other
// bytes than the old list says). True when there was one.
Result<bool> drop_installed_journal(const std::filesystem::path& folder) {
    return remove_launcher_file(folder, kInstalledJournal);
}

// The new list first, then the journal goes: a kill between the two leaves the
// new list with a journal tied to the old one, which then adds nothing. A list
// whose bytes equal the old one's is written with a line end after it, so that it
// too differs from what the journal extends.
Result<void> replace_installed_list(const std::filesystem::path& folder, std::string text) {
    if (read_launcher_file(folder, kInstalledMarker) == text)
        text += '\n';
    if (Result<void> written = replace_launcher_file(folder, kInstalledMarker, text); !written.ok())
        return written;
    if (Result<bool> dropped = drop_installed_journal(folder); !dropped.ok())
        return dropped.err();
    return ok();
}

} // namespace

Result<void> write_installed_marker(const std::filesystem::path& folder, const std::vector<FileEntry>& files,
                                    std::span<const std::uint64_t> sizes) {
    if (Result<void> flushed = flush_file_system(folder); !flushed.ok())
        return flushed;
    return replace_installed_list(folder, installed_files_to_json(files, sizes));
}

Result<bool> settle_installed_marker(const std::filesystem::path& folder,
                                     const std::vector<FileEntry>& files) {
    std::string text = installed_files_to_json(files);
    if (!has_installed_journal(folder) && read_launcher_file(folder, kInstalledMarker) == text)
        return false;
    if (Result<void> written = replace_installed_list(folder, std::move(text)); !written.ok())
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
