/*
 * Turns a game's slug and platform into its backup store folder and passes the work on to the
 * backup, restore and settings code. The two job functions do the file work directly; saves_info
 * and saves_action wrap them in a lambda that owns its strings, run it on the blocking pool and
 * wait for the answer. A change takes the game's guard first, and the guard travels into the job.
 * Failures come back as Result values, and an exception out of a job is turned into one as well.
 * The search for waiting restores runs on its caller's thread instead.
 */
#include "saves/save_commands.h"

#include "common/os_error.h"
#include "core/tasks.h"
#include "engine/install_records.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/game_admission.h"
#include "saves/restore.h"
#include "saves/save_settings.h"

#include <exception>
#include <utility>

namespace vmq {

namespace {

// Runs `work` on the blocking pool and waits for it. A job that ends by an
// exception answers its description.
template <class F> auto on_blocking_pool(App& app, F work) -> decltype(work()) {
    // Without a pool the work is dropped unrun, and what it owns, such as a game's guard, goes
    // with it.
    if (app.blocking == nullptr)
        return fail("no blocking pool");
    auto pending = app.blocking->submit(std::move(work));
    try {
        // Blocks until the job has ended, then hands over its Result or rethrows its exception
        // here, which is why the try stands around this call.
        return pending.get();
    } catch (const std::exception& e) {
        return fail(exception_text(e, "the work on the save files"));
    }
}

// With a restore waiting, damaged settings would lock the game for good (the
// guard refuses every change but recovery), and must not cost the rollback
// either: the journal's folders were approved when the restore began, so the
// recovery works with them. The settings are set aside (as a change does) once
// the journal is gone; while it stays, the next recovery needs them read this way.
Result<void> recover_without_settings(const std::filesystem::path& store, const CopyOptions& options) {
    // When the journal's folders cannot be read, the recovery is still tried, with an empty list.
    Result<void> recovered =
        recover_restore(store, journal_roots(store).value_or(std::vector<std::string>{}), options);
    // The store is asked, not the result: a recovery that leaves its journal behind, failed or
    // not, must not touch the damaged record.
    if (restore_pending(store))
        return recovered;
    // The loaded settings go unused; the call is made for what it does to the damaged record. If
    // it fails, its error replaces the recovery's answer.
    Result<Config> aside = load_config_for_change(store);
    if (!aside.ok())
        return aside.err();
    return recovered;
}

} // namespace

Result<SavesInfo> saves_info_job(const App& app, std::string_view slug, std::string_view platform) {
    if (platform == "android")
        return SavesInfo{false, {}, false, {}, false};
    Result<std::filesystem::path> store = backup_key_dir(app, slug, platform);
    if (!store.ok())
        return store.err();
    Result<Config> config = load_config(store.value());
    if (!config.ok())
        return config.err();
    Result<std::vector<Backup>> backups = list_backups(store.value());
    if (!backups.ok())
        return backups.err();
    return SavesInfo{true, std::move(config->roots), config->automatic, std::move(backups).value(),
                     restore_pending(store.value())};
}

Result<void> saves_action_job(const App& app, std::string_view slug, std::string_view platform,
                              const SaveAction& action) {
    const CopyOptions options{app.blocking};
    Result<std::filesystem::path> found = backup_key_dir(app, slug, platform);
    if (!found.ok())
        return found.err();
    const std::filesystem::path& store = found.value();
    if (action.action == "roots") {
        if (!action.roots)
            return fail(std::string(missing_roots_text));
        return set_save_roots(store, *action.roots);
    }
    if (action.action == "automatic") {
        if (!action.enabled)
            return fail(std::string(missing_setting_text));
        return set_automatic_backups(store, *action.enabled);
    }
    // Everything below needs readable settings. A damaged record therefore ends "delete" and even
    // an unknown action with the settings error, before their own checks are reached.
    Result<Config> config = load_config(store);
    // Without a journal there is nothing to roll back, so "recover" then falls through to the
    // settings error like the other actions.
    if (!config.ok() && action.action == "recover" && restore_pending(store))
        return recover_without_settings(store, options);
    if (!config.ok())
        return config.err();
    if (action.action == "backup") {
        // The record supplies the version the backup is created with, so a failed lookup ends the
        // action before create_backup runs.
        Result<InstallRecord> record = find_install_record(app, slug, platform);
        if (!record.ok())
            return record.err();
        Result<Backup> backup = create_backup(store, config->roots, record->version, "manual", options);
        if (!backup.ok())
            return backup.err();
        return ok();
    }
    if (action.action == "delete") {
        if (!action.backup_id)
            return fail(std::string(missing_backup_text));
        return delete_backup(store, *action.backup_id);
    }
    if (action.action == "restore") {
        Result<InstallRecord> record = find_install_record(app, slug, platform);
        if (!record.ok())
            return record.err();
        if (!action.backup_id)
            return fail(std::string(missing_backup_text));
        return restore_backup(store, config->roots, *action.backup_id, record->version, options);
    }
    if (action.action == "recover")
        return recover_restore(store, config->roots, options);
    return fail(std::string(unknown_action_text));
}

// Takes no guard and asks each record's store for a journal. One store folder that cannot be
// worked out fails the whole answer instead of silently leaving out a game; no match gives an
// empty list.
Result<std::vector<json::Value>> saves_recovery_pending(App& app) {
    Result<std::filesystem::path> path = installed_records_path(app);
    if (!path.ok())
        return path.err();
    std::vector<json::Value> pending;
    for (const InstallRecord& record : read_install_records(path.value())) {
        Result<std::filesystem::path> store = backup_key_dir(app, record.slug, record.platform);
        if (!store.ok())
            return store.err();
        if (!restore_pending(store.value()))
            continue;
        json::Value::Object game;
        game.emplace("slug", record.slug);
        game.emplace("platform", record.platform);
        pending.emplace_back(std::move(game));
    }
    return pending;
}

Result<SavesInfo> saves_info(App& app, std::string slug, std::string platform) {
    // The strings are moved into the job, but app is only referenced. That holds because
    // on_blocking_pool waits for the job before it returns.
    return on_blocking_pool(app, [&app, slug = std::move(slug), platform = std::move(platform)] {
        return saves_info_job(app, slug, platform);
    });
}

Result<void> saves_action(App& app, AppState& state, std::string slug, std::string platform,
                          std::string action, std::optional<std::vector<std::string>> roots,
                          std::optional<std::string> backup_id, std::optional<bool> enabled) {
    if (platform == "android")
        return fail(std::string(android_saves_text));
    // Taken before the job is submitted, so a refused change never reaches the pool. The action
    // must be compared here, while it still holds its text: the capture below moves it away,
    // together with slug and platform.
    Result<GameOperationGuard> guard =
        begin_game_operation(app, state.busy_games, slug, platform, action == "recover");
    if (!guard.ok())
        return guard.err();
    return on_blocking_pool(
        app, [&app, slug = std::move(slug), platform = std::move(platform),
              change = SaveAction{std::move(action), std::move(roots), std::move(backup_id), enabled},
              guard = std::move(guard).value()]() mutable {
            // Held by the call, not the job object, so the game is free again before
            // the answer leaves, also when the job throws.
            const GameOperationGuard held = std::move(guard);
            return saves_action_job(app, slug, platform, change);
        });
}

} // namespace vmq
