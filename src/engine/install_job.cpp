#include "engine/install_job.h"

#include "engine/delivered_files.h"
#include "engine/markers.h"
#include "engine/safe_path.h"
#include "engine/update_plan.h"

#include <system_error>

namespace vmq {

void remove_stale(const InstallJob& job, const std::vector<std::string>& stale) {
    const auto delivered = read_delivered_paths(job.folder);
    for (const std::string& path : stale) {
        if (!delivered.contains(path))
            continue;
        const auto target = safe_join(job.folder, path);
        if (!target)
            continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(*target, ec)))
            std::filesystem::remove(*target, ec);
    }
}

Result<void> finish_install(const InstallJob& job, const Manifest& manifest,
                            const std::vector<std::string>& stale) {
    set_phase(job.tracker, "finalizing");
    remove_stale(job, stale);
    if (auto written = write_installed_marker(job.folder, manifest.files); !written.ok())
        return written;
    if (auto written =
            write_game_marker(job.folder, job.slug, manifest.version, job.platform, manifest.files);
        !written.ok())
        return written;
    // Losing this record only means that a later update removes fewer files.
    (void)write_delivered_paths(job.folder, entry_paths(manifest.files));
    return ok();
}

} // namespace vmq
