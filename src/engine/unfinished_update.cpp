/*
 * Writes, reads and removes the record that marks a folder as being in the middle of an update,
 * and lists delivered files that a given file list lacks. UpdateMark writes the record through
 * before_change, at most once with success per object. unfinished_update reads it back and
 * note_update_done removes it. Doubt counts as unfinished: a record that cannot be read or parsed
 * still answers with a value, an empty text, so callers must test for a value and not for text.
 */
#include "engine/unfinished_update.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "json/codec.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace vmq {
namespace {

// A name a file of `delivered` was staged under: "<file>.part", "<file>.<n>.part",
// "<file>.delta.part" or "<file>.<n>.delta.part", or the short form of a name too
// long for those (launcher names, install_folder.h), as earlier launchers recorded them. Not a
// file of any version.
bool is_staging_name(const std::string& path, const std::unordered_set<std::string>& delivered) {
    if (!path.ends_with(".part"))
        return false;
    if (is_launcher_name(std::filesystem::path(path).filename().native()))
        return true;
    // Tries the text before each dot as a delivered path: "a/b.pak.1.part" is cut to "a/b", then
    // to "a/b.pak", which matches if that file was delivered. Without such a match the path counts
    // as a file of its own.
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
        if (dot > 0 && delivered.contains(path.substr(0, dot)))
            return true;
    }
    return false;
}

} // namespace

bool holds_installed_version(const std::filesystem::path& folder) {
    if (read_game_marker(folder) || unfinished_update(folder) || !read_installed_files(folder).empty())
        return true;
    Result<std::vector<FoundFile>> found = scan_install_folder(folder);
    return !found.ok() || !found.value().empty();
}

UpdateMark::UpdateMark(std::filesystem::path folder, std::string version, bool needed)
    : folder_(std::move(folder)), version_(std::move(version)), pending_(needed) {}

Result<void> UpdateMark::before_change() {
    // Held during the write too, so a second writer waits until the mark is on disk before it
    // makes its own change.
    std::lock_guard lock(mutex_);
    // Tested before pending_, which stays true after a failed write: otherwise the next call would
    // try again and might let its change through.
    if (failed_)
        return *failed_;
    if (!pending_)
        return ok();
    // Replaced whole through a flushed temporary file, and the folder flushed:
    // the mark is on disk before the change that it announces.
    Result<void> written = replace_launcher_file(folder_, kUpdatingRecord, json::to_json(version_));
    if (!written.ok()) {
        failed_ = written.err();
        return written;
    }
    pending_ = false;
    return ok();
}

std::function<Result<void>()> UpdateMark::hook() {
    // The function holds a bare pointer to this object, which must outlive every copy of it.
    return [this] { return before_change(); };
}

std::optional<std::string> unfinished_update(const std::filesystem::path& folder) {
    Result<std::optional<std::string>> text = read_file(folder / kUpdatingRecord);
    if (!text.ok())
        return std::string();
    if (!text.value())
        return std::nullopt;
    auto version = json::read_json<std::string>(*text.value());
    return version.ok() ? version.value() : std::string();
}

Result<void> note_update_done(const std::filesystem::path& folder) {
    Result<bool> removed = remove_launcher_file(folder, kUpdatingRecord);
    if (!removed.ok())
        return removed.err();
    return ok();
}

std::vector<std::string> delivered_beyond(const std::filesystem::path& folder,
                                          const std::vector<FileEntry>& files) {
    std::unordered_set<std::string> listed;
    for (const FileEntry& entry : files) {
        // Both sides are compared joined and normalised, so two spellings of one path match.
        if (std::optional<std::filesystem::path> target = safe_join(folder, entry.path))
            listed.insert(target->lexically_normal().native());
    }
    const std::unordered_set<std::string> delivered = read_delivered_paths(folder);
    std::vector<std::string> beyond;
    for (const std::string& path : delivered) {
        if (is_staging_name(path, delivered))
            continue;
        std::optional<std::filesystem::path> target = safe_join(folder, path);
        if (!target || listed.contains(target->lexically_normal().native()))
            continue;
        std::error_code ec;
        // Looks at a link itself, not its target, so a dangling link still counts as on disk.
        const std::filesystem::file_status status = std::filesystem::symlink_status(*target, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            beyond.push_back(path);
    }
    // The set has no fixed order; sorting makes the answer repeatable.
    std::sort(beyond.begin(), beyond.end());
    return beyond;
}

bool holds_unsettled_work(const std::filesystem::path& folder) {
    return unfinished_update(folder).has_value() || has_installed_journal(folder);
}

} // namespace vmq
