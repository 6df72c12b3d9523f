#include "commands/install_commands.h"

#include "auth/session_token.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "core/game_slug.h"
#include "core/tasks.h"
#include "engine/install_pipeline.h"
#include "engine/install_records.h"
#include "engine/markers.h"
#include "engine/partial_install.h"
#include "engine/progress.h"
#include "saves/backups.h"
#include "saves/game_admission.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// The game's entry in install_jobs, from insertion to the end of the install,
// however that ends.
class InstallJobEntry {
  public:
    InstallJobEntry(AppState& state, std::string key, RunningInstall job)
        : state_(state), key_(std::move(key)) {
        std::lock_guard lock(state_.install_jobs.mutex);
        state_.install_jobs.value.insert_or_assign(key_, std::move(job));
    }
    InstallJobEntry(const InstallJobEntry&) = delete;
    InstallJobEntry& operator=(const InstallJobEntry&) = delete;
    ~InstallJobEntry() {
        std::lock_guard lock(state_.install_jobs.mutex);
        state_.install_jobs.value.erase(key_);
    }

  private:
    AppState& state_;
    std::string key_;
};

// The automatic backup before the update, as a job of the blocking pool whose
// helpers come from that pool too; the caller waits for it.
Result<void> run_backup_before_update(const App& app, const std::string& slug, const std::string& platform,
                                      const std::shared_ptr<TransferTracker>& tracker) {
    auto job = [&app, slug, platform, tracker] { return backup_before_update(app, slug, platform, *tracker); };
    if (app.blocking == nullptr)
        return job();
    std::future<Result<void>> done = app.blocking->submit(std::move(job));
    try {
        return done.get();
    } catch (const std::exception& e) {
        return fail(exception_text(e, "the save backup before the update"));
    }
}

// Everything between the entry's insertion and its removal.
Result<std::string> backup_then_install(const App& app, const std::string& token, const std::string& slug,
                                        const std::string& platform, const std::string& install_dir,
                                        const std::atomic<bool>& cancel) {
    const InstallEmitter emitter{&app, slug, platform};
    std::shared_ptr<TransferTracker> tracker = new_install_tracker(app, slug, platform);
    Result<void> backup = run_backup_before_update(app, slug, platform, tracker);
    set_phase(*tracker, "preparing");
    if (!backup.ok())
        return backup.err();
    if (cancel.load())
        return cancelled_error();
    return install_or_update(emitter, token, slug, platform, install_dir, cancel, *tracker);
}

// Both paths canonical.
bool is_at_or_below(const fs::path& path, const fs::path& folder) {
    auto [mismatch, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return mismatch == folder.end();
}

// The path with links resolved as far as it exists; itself when even that fails.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

bool installing_into(AppState& state, const fs::path& folder) {
    std::vector<std::string> targets;
    {
        std::lock_guard lock(state.install_jobs.mutex);
        for (const auto& [key, job] : state.install_jobs.value)
            targets.push_back(job.folder);
    }
    for (const std::string& target : targets) {
        if (is_at_or_below(resolved(target), folder))
            return true;
    }
    return false;
}

bool holds_recorded_install(const App& app, const fs::path& folder) {
    Result<fs::path> records = installed_records_path(app);
    if (!records.ok())
        return false;
    for (const InstallRecord& record : read_install_records(records.value())) {
        if (!record.install_path.empty() && is_at_or_below(resolved(record.install_path), folder))
            return true;
    }
    return false;
}

} // namespace

Result<std::string> install_game(App& app, AppState& state, std::string slug, std::string platform,
                                 std::string install_dir) {
    if (state.offline.load())
        return fail(std::string(offline_install_text));
    Result<std::string> token = session_token(state);
    if (!token.ok())
        return token.err();
    Result<GameOperationGuard> guard = begin_game_operation(app, state.busy_games, slug, platform, false);
    if (!guard.ok())
        return guard.err();
    if (Result<void> named = check_folder_name_slug(slug); !named.ok())
        return named.err();
    if (Result<void> folder = check_folder_argument(install_dir); !folder.ok())
        return folder.err();

    Result<std::string> installed = [&] {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        InstallJobEntry entry(state, game_key(slug, platform), RunningInstall{cancel, install_dir});
        return backup_then_install(app, token.value(), slug, platform, install_dir, *cancel);
    }();
    if (!installed.ok())
        return installed;
    Result<fs::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    Result<void> recorded =
        upsert_install_record(state, records.value(), slug, install_dir, installed.value(), platform);
    if (!recorded.ok())
        return recorded.err();
    return installed;
}

void cancel_install(AppState& state, std::string slug, std::string platform) {
    std::lock_guard lock(state.install_jobs.mutex);
    auto found = state.install_jobs.value.find(game_key(slug, platform));
    if (found != state.install_jobs.value.end())
        found->second.cancel->store(true);
}

Result<void> discard_partial(App& app, AppState& state, std::string install_dir) {
    if (Result<void> checked = check_folder_argument(install_dir); !checked.ok())
        return checked.err();
    // Refused also before the install has made its folder.
    if (installing_into(state, resolved(install_dir)))
        return fail(std::string(discard_while_installing_text));
    std::error_code error;
    const fs::path folder = fs::canonical(install_dir, error);
    if (error)
        return ok();
    if (read_game_marker(folder) || holds_recorded_install(app, folder))
        return ok();
    return discard_unfinished_install(folder);
}

} // namespace vmq
