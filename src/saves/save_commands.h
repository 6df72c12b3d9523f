#pragma once
// The three save commands: the save backup state of a game, one change to it
// under the game's guard, and the installed games whose restore waits for
// recovery. The first two hand their file work to the blocking pool.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "json/value.h"
#include "records/answers.h"
#include "saves/file_jobs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

inline constexpr std::string_view android_saves_text = "Android saves need game-side export support.";
inline constexpr std::string_view missing_roots_text = "Missing save folders";
inline constexpr std::string_view missing_backup_text = "Missing backup";
inline constexpr std::string_view missing_setting_text = "Missing setting";
inline constexpr std::string_view unknown_action_text = "Unknown backup action";

// The arguments of "saves_action" besides the game.
struct SaveAction {
    std::string action; // "roots", "backup", "delete", "restore", "recover" or "automatic"
    std::optional<std::vector<std::string>> roots;
    std::optional<std::string> backup_id;
    std::optional<bool> enabled;
};

// "android": not supported, nothing read. Otherwise the settings, every backup
// (newest first) and whether a restore waits for recovery.
Result<SavesInfo> saves_info_job(const App& app, std::string_view slug, std::string_view platform);

// One action on the game's store. New save folders ("roots") are checked and
// stored canonical by set_save_roots. The settings are read first for every action,
// except that "roots" and "automatic" replace a damaged settings record instead
// of failing on it (see load_config_for_change), and "recover" with a restore
// waiting works with the journal's folders, then sets the damaged record aside.
// The files are copied on the app's blocking pool.
Result<void> saves_action_job(const App& app, std::string_view slug, std::string_view platform,
                              const SaveAction& action);

// {"slug", "platform"} of every installed game whose store holds a restore journal,
// in the order of the install records.
Result<std::vector<json::Value>> saves_recovery_pending(App& app);

// "saves_info": saves_info_job on the blocking pool.
Result<SavesInfo> saves_info(App& app, std::string slug, std::string platform);

// "saves_action": "android" is refused before anything else; then the game's
// guard is taken (a pending restore refuses every action but "recover") and
// saves_action_job runs on the blocking pool owning it. The guard ends before the
// answer, whatever the job's outcome.
Result<void> saves_action(App& app, AppState& state, std::string slug, std::string platform,
                          std::string action, std::optional<std::vector<std::string>> roots,
                          std::optional<std::string> backup_id, std::optional<bool> enabled);

} // namespace vmq
