/*
 * Lets an operation on a game start only when acquire_game_guard's callback finds nothing against
 * it: first no restore waiting for recovery, then no process running from the install folder.
 */
#include "saves/game_admission.h"

#include "engine/install_records.h"
#include "saves/backup_store.h"

#include <filesystem>
#include <string>

namespace vmq {

Result<GameOperationGuard> begin_game_operation(const App& app, const BusyGames& busy, std::string_view slug,
                                                std::string_view platform, bool skip_restore_check) {
    return acquire_game_guard(app, busy, slug, platform, [&]() -> Result<void> {
        if (!skip_restore_check) {
            Result<std::filesystem::path> store = backup_key_dir(app, slug, platform);
            if (!store.ok())
                return store.err();
            if (restore_pending(store.value()))
                return fail(std::string(restore_pending_text));
        }
        Result<InstallRecord> record = find_install_record(app, slug, platform);
        // A failed lookup of any kind is taken as no install record, so there is no folder to
        // check.
        if (!record.ok())
            return ok();
        return check_not_running(record->install_path);
    });
}

} // namespace vmq
