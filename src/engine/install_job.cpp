#include "engine/install_job.h"

#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "engine/markers.h"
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

// Removes a file the launcher put there, unless the manifest lists it.
void remove_unlisted(const std::filesystem::path& path, const std::unordered_set<std::string>& listed) {
    if (listed.contains(path.native()))
        return;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        std::filesystem::remove(path, ec);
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

Result<void> finish_install(const InstallJob& job, const Manifest& manifest) {
    set_phase(job.tracker, "finalizing");
    const auto listed = manifest_files(job.folder, manifest.files);
    const std::optional<DeliveredFiles> record = read_delivered_files(job.folder);
    std::unordered_set<std::string> delivered;
    if (record)
        delivered.insert(record->paths.begin(), record->paths.end());
    for (const std::string& path : delivered) {
        if (const auto target = safe_join(job.folder, path))
            remove_unlisted(*target, listed);
    }
    for (const FileEntry& entry : manifest.files)
        delivered.insert(entry.path);
    for (const std::string& path : delivered) {
        const auto target = safe_join(job.folder, path);
        if (!target)
            continue;
        for (const std::filesystem::path& part : staging_paths(*target))
            remove_unlisted(part, listed);
    }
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

} // namespace vmq
