#pragma once
// The bodies of the three save commands, as the command table runs them: the
// save backup state of a game, one change to it (run after the command refused
// "android" and took the game's guard), and the installed games whose restore
// waits for recovery.

#include "core/app.h"
#include "common/result.h"
#include "records/answers.h"
#include "saves/file_jobs.h"

#include "json/value.h"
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

// One action on the game's store. The settings are read first for every action,
// except that "roots" and "automatic" replace a damaged settings record instead
// of failing on it (see load_config_for_change).
Result<void> saves_action_job(const App& app, std::string_view slug, std::string_view platform,
                              const SaveAction& action, const CopyOptions& options = {});

// {"slug", "platform"} of every installed game whose store holds a restore journal,
// in the order of the install records.
Result<std::vector<json::Value>> saves_recovery_pending(const App& app);

} // namespace vmq
