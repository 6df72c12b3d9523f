/*
 * Starts an installed game and follows it on a thread of its own until it ends. A launch takes the
 * game's guard, reads its record, picks an exe, starts the process, and hands process and guard to
 * a watcher. The map of running games, locked by its own mutex, links the two sides: it holds one
 * stop flag per game key, which a stop request sets and the watcher polls. The remaining functions
 * read or set the exe choice that the next launch will use.
 */
#include "commands/launch.h"

#include "commands/launch_targets.h"
#include "common/safe_path.h"
#include "engine/install_records.h"
#include "engine/markers.h"
#include "engine/unfinished_update.h"
#include "engine/update_plan.h"
#include "json/writer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vmq {
namespace {

std::string game_exited_payload(std::string_view slug, std::string_view platform) {
    json::Writer w;
    w.raw('{');
    w.key("platform");
    w.string(platform);
    w.raw(',');
    w.key("slug");
    w.string(slug);
    w.raw('}');
    return w.take();
}

} // namespace

// Version "1.2" begins the text with "The update to v1.2 did not finish."; an empty version gives
// "The update did not finish."
std::string unfinished_update_text(std::string_view version) {
    const std::string update = version.empty() ? "The update" : "The update to v" + std::string(version);
    return update + " did not finish. Resume it, or verify and repair the game, before playing.";
}

// Tells a failed lookup, whose error is passed on, from a lookup that found no record, which
// becomes `not_installed_text`.
Result<InstallRecord> installed_game_record(const App& app, std::string_view slug,
                                            std::string_view platform) {
    Result<std::optional<InstallRecord>> found = lookup_install_record(app, slug, platform);
    if (!found.ok())
        return found.err();
    if (!found.value())
        return fail(std::string(not_installed_text));
    return std::move(*found.value());
}

std::vector<LaunchTarget> install_launch_targets(const std::filesystem::path& folder) {
    return find_launch_targets(entry_paths(read_installed_files(folder)), launch_suffix());
}

Result<GameProcess> spawn_game(const std::filesystem::path& install_folder, std::string_view exe) {
    // The exe comes from the folder's markers, which anything may have written.
    std::optional<std::filesystem::path> program = safe_join(install_folder, exe);
    if (!program)
        return fail("The install marker of " + install_folder.string() +
                    " names a launcher outside it: " + std::string(exe));
    std::error_code error;
    // The game is started in its program's own folder, so the path is made absolute first; a
    // relative one could be looked up from that new folder instead.
    std::filesystem::path absolute = std::filesystem::absolute(*program, error);
    if (error)
        return fail(error.message());
    return start_game_process(absolute, absolute.parent_path());
}

void watch_game(App& app, AppState& state, GameProcess process, GameOperationGuard guard, std::string key,
                std::string slug, std::string platform, SharedFlag stop, std::stop_token closing) {
    // Empty until the first request to end the group has gone out; from then on it is the start of
    // the grace time.
    std::optional<std::chrono::steady_clock::time_point> stop_sent;
    bool ended = false;
    // Only the wait between two looks at the game uses these.
    std::mutex pause_mutex;
    std::condition_variable_any pause;
    for (;;) {
        // The launcher is closing: the game runs on, unwatched.
        if (closing.stop_requested())
            break;
        // The first look after a stop request asks the group to end. With a 400 ms interval and a
        // 2 s grace, the forced end follows about five looks later and is repeated at each look
        // until the loop is left.
        if (stop->load()) {
            const auto now = std::chrono::steady_clock::now();
            if (!stop_sent) {
                end_game_group(process, false);
                stop_sent = now;
            } else if (now - *stop_sent >= stop_grace) {
                end_game_group(process, true);
            }
        }
        // Once true this stays true, so the process is not asked about again while the loop waits
        // for the rest of its group.
        if (!ended)
            ended = game_process_ended(process);
        // A stopped game has ended only once nothing of its group runs any more.
        if (ended && (!stop->load() || !game_group_alive(process)))
            break;
        std::unique_lock lock(pause_mutex);
        // The predicate is constantly false, so a spurious wake-up does not shorten the pause;
        // only the interval or a request on `closing` ends it. The stop flag does not wake it, so
        // a stop may be noticed up to one interval late.
        pause.wait_for(lock, closing, watch_interval, [] { return false; });
    }
    {
        // Removed while the guard is still held and before the event, so pages that ask for the
        // running games on hearing the event no longer find this one.
        std::lock_guard lock(state.running.mutex);
        state.running.value.erase(key);
    }
    if (app.events != nullptr && !closing.stop_requested())
        app.events->emit("game-exited", game_exited_payload(slug, platform));
    {
        // The guard ends only after the event.
        GameOperationGuard released = std::move(guard);
    }
}

std::vector<std::string> collect_running_keys(AppState& state) {
    std::lock_guard lock(state.running.mutex);
    std::vector<std::string> keys;
    keys.reserve(state.running.value.size());
    for (const auto& entry : state.running.value)
        keys.push_back(entry.first);
    return keys;
}

// The guard comes first, so that no other guarded operation on this game runs between the reading
// of its record and folder and the start. Every early return lets the guard go again; after a
// successful start it belongs to the watcher.
Result<void> launch_game(App& app, AppState& state, std::string slug, std::string platform) {
    Result<GameOperationGuard> guard = begin_game_operation(app, state.busy_games, slug, platform, false);
    if (!guard.ok())
        return guard.err();
    Result<InstallRecord> record = installed_game_record(app, slug, platform);
    if (!record.ok())
        return record.err();
    const std::filesystem::path folder(record->install_path);
    if (std::optional<std::string> update = unfinished_update(folder))
        return fail(unfinished_update_text(*update));
    // A recorded choice that is no longer among the targets does not fail the launch: the first
    // target is taken instead.
    std::optional<std::string> exe = choose_launch_exe(install_launch_targets(folder), record->launch_exe);
    if (!exe)
        return fail(std::string(no_launcher_text));
    Result<GameProcess> process = spawn_game(folder, *exe);
    if (!process.ok())
        return process.err();

    std::string key = game_key(slug, platform);
    SharedFlag stop = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(state.running.mutex);
        // The entry must exist before the watcher starts. A game that ended at once could
        // otherwise have its key erased before it was inserted, and would then be listed as
        // running for good.
        state.running.value[key] = stop;
    }
    try {
        // `process` and `key` are copied, not moved, because the handler below still needs them
        // when no thread can be started.
        state.watchers.start([&app, &state, process = *process, guard = std::move(guard.value()), key,
                              slug = std::move(slug), platform = std::move(platform),
                              stop](std::stop_token closing) mutable {
            watch_game(app, state, process, std::move(guard), key, std::move(slug), std::move(platform), stop,
                       std::move(closing));
        });
    } catch (const std::system_error& error) {
        // Unwatched, the game would hold its key forever: end it instead.
        {
            std::lock_guard lock(state.running.mutex);
            state.running.value.erase(key);
        }
        end_game_group(*process, true);
        // Blocks until the process has ended, looking every 10 ms, so the error is answered only
        // after that.
        while (!game_process_ended(*process))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fail(std::string("The game could not be watched: ") + error.what());
    }
    return ok();
}

// Only sets the flag and returns; the watcher ends the game at its next look. For a game that is
// not running nothing happens.
void stop_game(AppState& state, std::string slug, std::string platform) {
    const std::string key = game_key(slug, platform);
    std::lock_guard lock(state.running.mutex);
    auto entry = state.running.value.find(key);
    if (entry != state.running.value.end())
        entry->second->store(true);
}

std::vector<std::string> running_games(AppState& state) {
    return collect_running_keys(state);
}

// Unlike a launch, a game without a record is no error here: it has an empty list of targets.
Result<std::vector<LaunchTarget>> launch_targets(App& app, std::string slug, std::string platform) {
    Result<std::optional<InstallRecord>> found = lookup_install_record(app, slug, platform);
    if (!found.ok())
        return found.err();
    std::optional<InstallRecord> record = std::move(found.value());
    if (!record)
        return std::vector<LaunchTarget>{};
    return install_launch_targets(record->install_path);
}

Result<void> set_launch_exe(App& app, AppState& state, std::string slug, std::string platform,
                            std::optional<std::string> exe) {
    // Only a given exe is checked, and it must equal a target's path exactly, case included. No
    // exe passes unchecked; with no choice recorded, a launch takes the first target.
    if (exe) {
        Result<InstallRecord> record = installed_game_record(app, slug, platform);
        if (!record.ok())
            return record.err();
        bool valid = false;
        for (const LaunchTarget& target : install_launch_targets(record->install_path))
            valid = valid || target.exe == *exe;
        if (!valid)
            return fail(std::string(invalid_launcher_text));
    }
    Result<std::filesystem::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    return set_record_launch_exe(state, *records, slug, platform, std::move(exe));
}

void wait_for_launched_games(AppState& state) {
    state.watchers.join();
}

} // namespace vmq
