#include "engine/install_job.h"

#include "common/link_free.h"
#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "engine/hash.h"
#include "engine/markers.h"
#include "engine/unfinished_update.h"
#include "engine/update_plan.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace vmq {
namespace {

constexpr const char* kPartSuffixes[] = {".part", ".delta.part"};

// The files the manifest's entries name, by joined path.
std::unordered_set<std::string> manifest_files(const std::filesystem::path& folder,
                                               const std::vector<FileEntry>& files) {
    std::unordered_set<std::string> joined;
    for (const FileEntry& entry : files) {
        if (const auto target = safe_join(folder, entry.path))
            joined.insert(target->native());
    }
    return joined;
}

// Removes a file the launcher put there, unless the manifest lists it; never
// through a link in any level below the install folder (link_free.h).
void remove_unlisted(const std::filesystem::path& path, const std::unordered_set<std::string>& listed,
                     const std::filesystem::path& folder) {
    if (listed.contains(path.native()))
        return;
    (void)remove_file_below(folder, path.lexically_relative(folder));
}

// Whether removing the delivered files that the manifest no longer lists takes
// away a file that is there: a change to the files of the installed version.
bool removes_a_file(const std::filesystem::path& folder, const std::unordered_set<std::string>& delivered,
                    const std::unordered_set<std::string>& listed) {
    for (const std::string& path : delivered) {
        const auto target = safe_join(folder, path);
        if (!target || listed.contains(target->native()))
            continue;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(*target, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return true;
    }
    return false;
}

// Every file of the manifest has its size on disk, and the renamed ones their
// hash. A path the folder refuses was refused before any file was fetched.
Result<void> check_in_place(const std::filesystem::path& folder, const std::vector<FileEntry>& files,
                            const std::vector<FileEntry>& renamed) {
    const auto expected = entries_by_path(files);
    for (const auto& [path, entry] : expected) {
        const auto target = safe_join(folder, path);
        if (!target)
            continue;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(*target, ec);
        if (ec || size != entry.size)
            return fail("size mismatch for " + path + " after the install");
    }
    for (const FileEntry& fetched : renamed) {
        const auto target = safe_join(folder, fetched.path);
        const auto entry = expected.find(fetched.path);
        if (!target || entry == expected.end())
            continue;
        auto digest = sha256_file(*target);
        if (!digest.ok())
            return digest.err();
        if (digest.value() != entry->second.sha256)
            return fail("sha256 mismatch for " + fetched.path + " after the install");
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
                                       const std::vector<FileEntry>& to_fetch, const StagingNames& staging) {
    std::vector<std::string> paths;
    for (const FileEntry& entry : to_fetch) {
        const auto target = safe_join(folder, entry.path);
        if (!target)
            continue;
        paths.push_back(entry.path);
        for (const auto* names : {&staging.download, &staging.patch}) {
            if (const auto named = names->find(target->native()); named != names->end())
                paths.push_back(std::filesystem::path(named->second).lexically_relative(folder).generic_string());
        }
    }
    return paths;
}

Result<void> record_delivery(const InstallJob& job, const std::vector<std::string>& paths) {
    std::optional<DeliveredFiles> known = read_delivered_files(job.folder);
    DeliveredFiles delivered = known.value_or(DeliveredFiles{{}, job.made_folders});
    std::unordered_set<std::string> listed(delivered.paths.begin(), delivered.paths.end());
    const size_t before = listed.size();
    listed.insert(paths.begin(), paths.end());
    if (known && listed.size() == before)
        return ok();
    delivered.paths.assign(listed.begin(), listed.end());
    std::sort(delivered.paths.begin(), delivered.paths.end());
    return write_delivered_files(job.folder, delivered);
}

Result<void> finish_install(const InstallJob& job, const Manifest& manifest, const StagingNames& staging,
                            const std::vector<FileEntry>& renamed) {
    set_phase(job.tracker, "finalizing");
    const auto listed = manifest_files(job.folder, manifest.files);
    const std::optional<DeliveredFiles> record = read_delivered_files(job.folder);
    std::unordered_set<std::string> delivered;
    if (record)
        delivered.insert(record->paths.begin(), record->paths.end());
    if (removes_a_file(job.folder, delivered, listed)) {
        if (Result<void> marked = mark_change(job); !marked.ok())
            return marked;
    }
    for (const std::string& path : delivered) {
        if (const auto target = safe_join(job.folder, path))
            remove_unlisted(*target, listed, job.folder);
    }
    for (const FileEntry& entry : manifest.files)
        delivered.insert(entry.path);
    for (const std::string& path : delivered) {
        const auto target = safe_join(job.folder, path);
        if (!target)
            continue;
        for (const std::filesystem::path& part : staging_paths(*target))
            remove_unlisted(part, listed, job.folder);
    }
    for (const auto* names : {&staging.download, &staging.patch}) {
        for (const auto& [target, part] : *names)
            remove_unlisted(part, listed, job.folder);
    }
    if (auto checked = check_in_place(job.folder, manifest.files, renamed); !checked.ok())
        return checked;
    if (auto written = write_installed_marker(job.folder, manifest.files); !written.ok())
        return written;
    if (auto written =
            write_game_marker(job.folder, job.slug, manifest.version, job.platform, manifest.files);
        !written.ok())
        return written;
    // Losing this record only means that a later update removes fewer files.
    (void)write_delivered_files(
        job.folder, {entry_paths(manifest.files), record ? record->made_folders : job.made_folders});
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
