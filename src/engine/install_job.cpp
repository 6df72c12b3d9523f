#include "engine/install_job.h"

#include "common/link_free.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "engine/hash.h"
#include "engine/markers.h"
#include "engine/unfinished_update.h"
#include "engine/update_plan.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace vmq {
namespace {

constexpr const char* kPartSuffixes[] = {".part", ".delta.part"};

// The files the manifest's entries name, as text relative to the folder: views
// into the manifest where an entry's own text is that, so that a large game's
// paths are not held again, joined to the folder.
class ListedFiles {
  public:
    ListedFiles(const std::filesystem::path& folder, const std::vector<FileEntry>& files)
        : cut_((folder / "x").native().size() - 1) {
        texts_.reserve(files.size());
        for (const FileEntry& entry : files) {
            const auto target = safe_join(folder, entry.path);
            if (!target)
                continue;
            const std::string_view text = std::string_view(target->native()).substr(cut_);
            if (text == entry.path) {
                texts_.insert(entry.path);
            } else {
                owned_.emplace_back(text);
                texts_.insert(owned_.back());
            }
        }
    }

    // Whether a path joined to the folder is one of them.
    bool contains(const std::filesystem::path& joined) const {
        const std::string& text = joined.native();
        return text.size() > cut_ && texts_.contains(std::string_view(text).substr(cut_));
    }

  private:
    std::size_t cut_;
    std::deque<std::string> owned_;
    std::unordered_set<std::string_view> texts_;
};

// Removes a file the launcher put there, unless the manifest lists it; never
// through a link in any level below the install folder (link_free.h).
void remove_unlisted(const std::filesystem::path& path, const ListedFiles& listed,
                     const std::filesystem::path& folder) {
    if (listed.contains(path))
        return;
    (void)remove_file_below(folder, path.lexically_relative(folder));
}

// Whether removing the delivered files that the manifest no longer lists takes
// away a file that is there: a change to the files of the installed version.
bool removes_a_file(const std::filesystem::path& folder,
                    const std::unordered_set<std::string_view>& delivered, const ListedFiles& listed) {
    for (const std::string_view path : delivered) {
        const auto target = safe_join(folder, path);
        if (!target || listed.contains(*target))
            continue;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(*target, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return true;
    }
    return false;
}

// A file this call put in place holds the manifest's bytes: the file its hash was
// checked on is still the one under its name, or its bytes hash right now. The
// size it holds.
Result<std::uint64_t> prove_placed(const std::filesystem::path& target, const FileEntry& entry,
                                   const std::optional<FileIdentity>& identity) {
    if (identity && file_identity(target) == identity)
        return identity->size;
    auto hashed = hash_file(target);
    if (!hashed.ok())
        return hashed.err();
    if (hashed->sha256 != entry.sha256)
        return fail("sha256 mismatch for " + entry.path + " after the install");
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(target, ec);
    if (ec)
        return fail(os_error_text(ec));
    return size;
}

// The size of each of the manifest's files, in its order, each proven in place
// (install_job.h). A path the folder refuses was refused before any file was
// fetched; it keeps the manifest's size.
Result<std::vector<std::uint64_t>> check_in_place(const std::filesystem::path& folder,
                                                  const std::vector<FileEntry>& files,
                                                  const std::vector<FileEntry>& in_place,
                                                  const std::vector<PlacedFile>& placed) {
    // Views into the lists, which outlive the maps: a large game's lists are not
    // held twice over.
    std::unordered_map<std::string_view, const FileEntry*> recorded;
    recorded.reserve(in_place.size());
    for (const FileEntry& entry : in_place)
        recorded.insert_or_assign(entry.path, &entry);
    std::unordered_map<std::string_view, const std::optional<FileIdentity>*> placed_by_path;
    placed_by_path.reserve(placed.size());
    for (const PlacedFile& file : placed)
        placed_by_path.insert_or_assign(file.path, &file.identity);
    std::vector<std::uint64_t> sizes;
    sizes.reserve(files.size());
    for (const FileEntry& entry : files) {
        const auto target = safe_join(folder, entry.path);
        if (!target) {
            sizes.push_back(entry.size);
            continue;
        }
        if (const auto found = placed_by_path.find(entry.path); found != placed_by_path.end()) {
            auto size = prove_placed(*target, entry, *found->second);
            if (!size.ok())
                return size.err();
            sizes.push_back(size.value());
            continue;
        }
        // Not read again: its hash was checked before, on a file of the size
        // recorded with it, and that size is what still ties the file to it.
        const auto known = recorded.find(entry.path);
        const std::uint64_t expected = known != recorded.end() && known->second->sha256 == entry.sha256
                                           ? known->second->size
                                           : entry.size;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(*target, ec);
        if (ec || size != expected)
            return fail("size mismatch for " + entry.path + " after the install");
        sizes.push_back(expected);
    }
    return sizes;
}

// Removes what the launcher delivered that the manifest no longer lists, and
// the part files that earlier launchers left beside the files; marks the change
// first when a file of the installed version goes.
Result<void> remove_leftovers(const InstallJob& job, const Manifest& manifest,
                              const std::optional<DeliveredFiles>& record) {
    const ListedFiles listed(job.folder, manifest.files);
    // Views into the record and the manifest, which outlive the set.
    std::unordered_set<std::string_view> delivered;
    delivered.reserve((record ? record->paths.size() : 0) + manifest.files.size());
    if (record)
        delivered.insert(record->paths.begin(), record->paths.end());
    if (removes_a_file(job.folder, delivered, listed)) {
        if (Result<void> marked = mark_change(job); !marked.ok())
            return marked;
    }
    for (const std::string_view path : delivered) {
        if (const auto target = safe_join(job.folder, path))
            remove_unlisted(*target, listed, job.folder);
    }
    for (const FileEntry& entry : manifest.files)
        delivered.insert(entry.path);
    for (const std::string_view path : delivered) {
        const auto target = safe_join(job.folder, path);
        if (!target)
            continue;
        for (const std::filesystem::path& part : staging_paths(*target))
            remove_unlisted(part, listed, job.folder);
    }
    return ok();
}

} // namespace

std::vector<std::filesystem::path> staging_paths(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> staged;
    for (const char* suffix : kPartSuffixes) {
        std::filesystem::path part = target;
        part += suffix;
        staged.push_back(std::move(part));
    }
    return staged;
}

std::vector<std::string> paths_written(const std::filesystem::path& folder,
                                       const std::vector<FileEntry>& to_fetch) {
    std::vector<std::string> paths;
    for (const FileEntry& entry : to_fetch) {
        if (safe_join(folder, entry.path))
            paths.push_back(entry.path);
    }
    return paths;
}

Result<void> record_delivery(const InstallJob& job, const std::vector<std::string>& paths) {
    std::optional<DeliveredFiles> known = read_delivered_files(job.folder);
    DeliveredFiles delivered = known.value_or(DeliveredFiles{{}, job.made_folders});
    std::unordered_set<std::string> listed(delivered.paths.begin(), delivered.paths.end());
    const size_t before = listed.size();
    for (const std::string& path : paths) {
        if (listed.contains(path))
            continue;
        // There before the launcher wrote anything under it: not the launcher's.
        const auto target = safe_join(job.folder, path);
        struct stat st {};
        if (target && ::lstat(target->c_str(), &st) == 0)
            continue;
        listed.insert(path);
    }
    // A first record whose rename was cut short is read from its temporary file;
    // it is published now, so that the temporary file does not stay for good.
    if (known && listed.size() == before && delivered_record_published(job.folder))
        return ok();
    delivered.paths.assign(listed.begin(), listed.end());
    std::sort(delivered.paths.begin(), delivered.paths.end());
    return write_delivered_files(job.folder, delivered);
}

Result<void> finish_install(const InstallJob& job, const Manifest& manifest,
                            const std::vector<FileEntry>& in_place, const std::vector<PlacedFile>& placed) {
    set_phase(job.tracker, "finalizing");
    // The removals' lists and sets are gone before the check and the markers,
    // which hold the manifest's list twice over at their peak.
    std::uint32_t made_folders = job.made_folders;
    {
        const std::optional<DeliveredFiles> record = read_delivered_files(job.folder);
        if (record)
            made_folders = record->made_folders;
        if (Result<void> removed = remove_leftovers(job, manifest, record); !removed.ok())
            return removed;
    }
    auto proven = check_in_place(job.folder, manifest.files, in_place, placed);
    if (!proven.ok())
        return proven.err();
    if (auto written = write_installed_marker(job.folder, manifest.files, proven.value()); !written.ok())
        return written;
    if (auto written = write_game_marker(job.folder, job.slug, manifest.version, job.platform, manifest.files,
                                         proven.value());
        !written.ok())
        return written;
    // Losing this record only means that a later update removes fewer files.
    (void)write_delivered_files(job.folder, {entry_paths(manifest.files), made_folders});
    return ok();
}

Result<void> mark_change(const InstallJob& job) {
    return job.mark ? job.mark->before_change() : ok();
}

std::function<Result<void>()> mark_change_hook(const InstallJob& job) {
    if (!job.mark)
        return {};
    return job.mark->hook();
}

CallControl site_control(const InstallJob& job) {
    CallControl control(&job.cancel);
    control.stall_limit = stall_limit(*job.client);
    return control;
}

} // namespace vmq
