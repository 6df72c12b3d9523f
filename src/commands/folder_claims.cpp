/*
 * Compares a wanted folder first with those of running installs, then with those of recorded ones,
 * and refuses at the first overlap with another game. Both sides pass through resolved_folder
 * before they are compared, so a link to a folder counts as that folder.
 */
#include "commands/folder_claims.h"

#include "engine/install_records.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace vmq {
namespace {

namespace fs = std::filesystem;

bool at_or_below(const fs::path& inner, const fs::path& outer) {
    // Compares whole path components, not characters: /g/a holds /g/a/b, since all of `outer` is
    // matched, but not /g/ab, whose last component differs. Equal paths count too.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

std::string refusal_text(const fs::path& folder, std::string_view other_slug, std::string_view other_platform,
                         std::string_view other_folder, std::string_view what) {
    return "The folder " + folder.string() + " is taken: " + std::string(what) + " of " +
           std::string(other_slug) + " (" + std::string(other_platform) + ") uses " +
           std::string(other_folder) +
           ". One folder holds one game; choose a folder of its own for this game.";
}

} // namespace

fs::path resolved_folder(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

bool folders_overlap(const fs::path& a, const fs::path& b) {
    return at_or_below(a, b) || at_or_below(b, a);
}

Result<void> refuse_running_install_of_another_game(const std::map<std::string, RunningInstall>& jobs,
                                                    std::string_view slug, std::string_view platform,
                                                    const fs::path& folder) {
    const fs::path wanted = resolved_folder(folder);
    const std::string own = game_key(slug, platform);
    for (const auto& [key, job] : jobs) {
        // The game's own key is passed over, so its own job never refuses it here.
        if (key != own && folders_overlap(resolved_folder(job.folder), wanted))
            return fail(refusal_text(folder, job.slug, job.platform, job.folder, "the running install"));
    }
    return ok();
}

Result<void> refuse_folder_of_another_game(const App& app, AppState& state, std::string_view slug,
                                           std::string_view platform, const fs::path& folder) {
    {
        // Held for this block only, so the record file is read without it. A job inserted later is
        // not seen here, which is why InstallJobEntry checks again at insertion.
        std::lock_guard lock(state.install_jobs.mutex);
        if (Result<void> free =
                refuse_running_install_of_another_game(state.install_jobs.value, slug, platform, folder);
            !free.ok())
            return free;
    }
    Result<fs::path> records = installed_records_path(app);
    // With no record file to look in, no recorded install can be compared and the folder counts as
    // free.
    if (!records.ok())
        return ok();
    const fs::path wanted = resolved_folder(folder);
    for (const InstallRecord& record : read_install_records(records.value())) {
        // The game's own record may name this very folder, as in an update; a record without a
        // path claims none.
        if ((record.slug == slug && record.platform == platform) || record.install_path.empty())
            continue;
        if (folders_overlap(resolved_folder(record.install_path), wanted))
            return fail(
                refusal_text(folder, record.slug, record.platform, record.install_path, "the install"));
    }
    return ok();
}

} // namespace vmq
