/*
 * Answers commands without reading an argument, the app or the state. The queries succeed with a
 * constant or an empty list and clearing succeeds by doing nothing, while every other command
 * fails with a fixed text.
 */
#include "app/fixed_commands.h"

namespace vmq {

std::string os_platform() {
    return "pc";
}

std::vector<InstallRecord> installed_apks(App&, std::vector<ApkQuery>) {
    return {};
}

void clear_apk_cache(App&) {}

Result<void> perform_apk_self_update(App&, std::string) {
    return fail("perform_apk_self_update is Android-only");
}

Result<void> launch_apk(std::string) {
    return fail("launch_apk is Android-only");
}

Result<void> install_apk(App&, AppState&, std::string) {
    return fail("install_apk is Android-only");
}

Result<void> sprite_not_available(App&, std::string) {
    return fail("Not available.");
}

Result<void> sprite_edit_not_available(App&, std::string, std::string) {
    return fail("Not available.");
}

} // namespace vmq
