/*
 * Turns install records into the entries the pages show, asking each record's folder for its
 * update mark. Both commands get their records from the maintenance functions and pass them
 * through one helper, which hands an error on as it came.
 */
#include "commands/installed_games.h"

#include "commands/maintenance.h"
#include "engine/unfinished_update.h"

#include <filesystem>
#include <utility>

namespace vmq {

namespace {

Result<std::vector<InstalledGame>> listed(Result<std::vector<InstallRecord>> records) {
    if (!records.ok())
        return records.err();
    return with_unfinished_updates(records.value());
}

} // namespace

std::vector<InstalledGame> with_unfinished_updates(const std::vector<InstallRecord>& records) {
    std::vector<InstalledGame> games;
    games.reserve(records.size());
    // One entry per record in the records' order; the mark is read from the folder at each call,
    // not kept.
    for (const InstallRecord& record : records)
        games.push_back({record.slug, record.install_path, record.version, record.platform, record.launch_exe,
                         unfinished_update(std::filesystem::path(record.install_path))});
    return games;
}

Result<std::vector<InstalledGame>> scan_installed_games(App& app, AppState& state, std::string root) {
    return listed(scan_installs(app, state, std::move(root)));
}

Result<std::vector<InstalledGame>> list_installed_games(App& app, AppState& state) {
    return listed(installed_records(app, state));
}

} // namespace vmq
