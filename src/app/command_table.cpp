// The command table.
//
// To add a command: include the header of its body and add one row at its place in
// the order below, under the comment naming its body's folder, e.g.
//   command<&launch_targets, &launch_targets_response>("launch_targets", sync, "slug", "platform"),
// (command_row.h says what a body may look like). Its folder's library must be
// linked by vmq_commands_table (this folder's CMakeLists.txt), and the name added
// to the list of tests/app/dispatch_test.cpp, which holds the table to its order.
// The commands that this launcher's pages add come after the others.

#include "app/command_table.h"

#include "app/fixed_commands.h"
#include "auth/account.h"
#include "auth/pairing.h"
#include "commands/catalogue.h"
#include "commands/install_commands.h"
#include "commands/install_defaults.h"
#include "commands/installed_games.h"
#include "commands/launch.h"
#include "commands/maintenance.h"
#include "commands/reviews.h"
#include "commands/waiting_installs.h"
#include "records/answers.h"
#include "records/library.h"
#include "records/reviews.h"
#include "saves/save_commands.h"
#include "sprites/sprite_manifests.h"
#include "startup/library_session.h"
#include "update/update_commands.h"

namespace vmq {

namespace {

constexpr CommandKind sync = CommandKind::sync;
constexpr CommandKind async = CommandKind::async;

const CommandEntry commands[] = {
    // src/app: answers fixed on this build
    command<&os_platform>("os_platform", sync),
    // src/update
    command<&check_update, &update_info_response>("check_update", async),
    command<&perform_update>("perform_update", async),
    // src/app: answers fixed on this build
    command<&perform_apk_self_update>("perform_apk_self_update", async, "url"),
    // src/auth
    command<&restore_session>("restore_session", sync),
    command<&pair_begin>("pair_begin", async),
    command<&pair_check>("pair_check", async, "code"),
    command<&logout>("logout", sync),
    // src/startup
    command<&load_library_session, &library_session_response>("load_library_session", async, "platform"),
    // src/commands
    command<&get_me, &me_response>("get_me", async),
    command<&get_library, &games_response>("get_library", async, "platform"),
    command<&get_calendar, &calendar_response>("get_calendar", async),
    command<&get_reviews, &launcher_reviews_response>("get_reviews", async, "slug"),
    command<&submit_review>("submit_review", async, "slug", "version", "rating", "text", "perspective"),
    // src/commands: install
    command<&install_game>("install_game", async, "slug", "platform", "installDir"),
    command<&cancel_install>("cancel_install", sync, "slug", "platform"),
    command<&discard_partial>("discard_partial", sync, "installDir"),
    // src/commands: launching and installed-game maintenance
    command<&launch_game>("launch_game", sync, "slug", "platform"),
    command<&stop_game>("stop_game", sync, "slug", "platform"),
    command<&running_games>("running_games", sync),
    command<&launch_targets, &launch_targets_response>("launch_targets", sync, "slug", "platform"),
    command<&set_launch_exe>("set_launch_exe", sync, "slug", "platform", "exe"),
    command<&verify_game, &verify_report_response>("verify_game", async, "slug", "platform"),
    command<&locate_existing, &locate_result_response>("locate_existing", async, "slug", "platform",
                                                       "folder"),
    command<&scan_installed_games, &installed_games_response>("scan_installs", sync, "root"),
    command<&list_installed_games, &installed_games_response>("installed_records", sync),
    command<&uninstall_game>("uninstall_game", sync, "slug", "platform"),
    command<&retag_version>("retag_version", sync, "slug", "platform", "version"),
    // src/app: answers fixed on this build
    command<&launch_apk>("launch_apk", sync, "package"),
    command<&install_apk>("install_apk", async, "slug"),
    command<&installed_apks, &install_records_response>("installed_apks", sync, "items"),
    command<&clear_apk_cache>("clear_apk_cache", sync),
    // src/saves
    command<&saves_info, &saves_info_response>("saves_info", async, "slug", "platform"),
    command<&saves_action>("saves_action", async, "slug", "platform", "action", "roots", "backupId",
                           "enabled"),
    command<&saves_recovery_pending, &recovery_pending_response>("saves_recovery_pending", sync),
    // src/sprites
    command<&sprite_published_get>("sprite_published_get", async, "slug", "platform"),
    command<&sprite_manifest_get>("sprite_manifest_get", sync, "slug"),
    // src/app: answers fixed on this build
    command<&sprite_not_available>("sprite_files", sync, "slug"),
    command<&sprite_not_available>("sprite_root_get", sync, "slug"),
    command<&sprite_not_available>("sprite_rpy_sources", sync, "slug"),
    command<&sprite_edit_not_available>("sprite_root_set", sync, "slug", "path"),
    command<&sprite_edit_not_available>("sprite_manifest_set", sync, "slug", "json"),
    // src/commands
    command<&install_defaults>("install_defaults", sync),
    command<&set_waiting_installs>("set_waiting_installs", sync, "items"),
};

} // namespace

std::span<const CommandEntry> command_table() {
    return commands;
}

const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : commands)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

} // namespace vmq
