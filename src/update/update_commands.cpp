/*
 * Ties the self-update commands to the updater, filling its settings from the App and the running
 * executable's path. Install and sweep share state.update_install, so they do not work on the same
 * folders at once.
 */
#include "update/update_commands.h"

#include "update/check_update.h"
#include "update/install_location.h"
#include "update/swap.h"
#include "update/updater.h"

#include <mutex>

namespace vmq {

void sweep_self_update_leftovers(AppState& state) {
    // An update under way owns those names; it clears them itself.
    std::unique_lock lock(state.update_install, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    auto exe = running_executable();
    if (exe.ok())
        sweep_update_leftovers(exe->parent_path());
}

Result<UpdateInfo> check_update(App& app) {
    return check_for_update(app.api_base(), app.build.version, install_mode());
}

Result<void> perform_update(App& app, AppState& state) {
    auto exe = running_executable();
    if (!exe.ok()) {
        return exe.err();
    }
    UpdaterSettings settings;
    // The site origin that the headless runner may replace for tests.
    settings.api_base = app.api_base();
    settings.pubkey = app.build.update_pubkey;
    settings.current_version = app.build.version;
    settings.install_dir = exe->parent_path();
    settings.executable_name = exe->filename().string();
    // Takes the mutex itself, so it must not be held here.
    auto installed = install_latest_release(settings, state.update_install);
    if (!installed.ok()) {
        return installed.err();
    }
    // False means there was nothing newer, so nothing was replaced.
    if (!installed.value()) {
        return ok();
    }
    // After the swap the same path names the new executable.
    return restart_into(settings.install_dir / settings.executable_name);
}

} // namespace vmq
