#pragma once
// Commands whose answer on this desktop build is fixed: the platform text, the
// package commands of the Android build, and the sprite-authoring commands that
// this build does not offer.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "records/answers.h"
#include "records/install_record.h"

#include <string>
#include <vector>

namespace vmq {

// Always "pc".
std::string os_platform();
// The queried packages are read and dropped: there are no packages here.
std::vector<InstallRecord> installed_apks(App& app, std::vector<ApkQuery> items);
// Nothing to clear.
void clear_apk_cache(App& app);

Result<void> perform_apk_self_update(App& app, std::string url);
Result<void> launch_apk(std::string package);
Result<void> install_apk(App& app, AppState& state, std::string slug);

// "Not available." for sprite_files, sprite_root_get and sprite_rpy_sources.
Result<void> sprite_not_available(App& app, std::string slug);
// "Not available." for sprite_root_set and sprite_manifest_set.
Result<void> sprite_edit_not_available(App& app, std::string slug, std::string value);

} // namespace vmq
