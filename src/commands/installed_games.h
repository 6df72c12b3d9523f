#pragma once
// The installed games as the pages read them, at start and after a scan: each
// install record with the update its folder holds unfinished, so that the pages
// show that state, and offer to resume the update, before Play is pressed
// (`launch_game` refuses such a folder). The mark is read as the launch reads it.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "records/install_record.h"

#include <string>
#include <vector>

namespace vmq {

std::vector<InstalledGame> with_unfinished_updates(const std::vector<InstallRecord>& records);

// "scan_installs" and "installed_records" (maintenance.h), answered with the marks.
Result<std::vector<InstalledGame>> scan_installed_games(App& app, AppState& state, std::string root);
Result<std::vector<InstalledGame>> list_installed_games(App& app, AppState& state);

} // namespace vmq
