#include "commands/install_commands.h"

#include "auth/session_token.h"
#include "commands/folder_claims.h"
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
// however that ends. Not inserted when another game's install runs into the same
// folder, or one inside or above it (`refused` says why): checked under the same
// lock as the insertion, so two installs admitted at once cannot both take it.
class InstallJobEntry {
  public:
    InstallJobEntry(AppState& state, std::string key, RunningInstall job)
        : state_(state), key_(std::move(key)) {
        std::lock_guard lock(state_.install_jobs.mutex);
        refused_ = refuse_running_install_of_another_game(state_.install_jobs.value, job.slug, job.platform,
                                                          job.folder);
        if (refused_.ok())
            state_.install_jobs.value.insert_or_assign(key_, std::move(job));
    }
    InstallJobEntry(const InstallJobEntry&) = delete;
    InstallJobEntry& operator=(const InstallJobEntry&) = delete;
    ~InstallJobEntry() {
        if (!refused_.ok())
            return;
        std::lock_guard lock(state_.install_jobs.mutex);
        state_.install_jobs.value.erase(key_);
    }
    const Result<void>& refused() const { return refused_; }

  private:
    AppState& state_;
    std::string key_;
    Result<void> refused_ = ok();
};

// The automatic backup before the update, as a job of the blocking pool whose
// helpers come from that pool too; the caller waits for it.
Result<void> run_backup_before_update(const App& app, const std::string& slug, const std::string& platform,
                                      const std::shared_ptr<TransferTracker>& tracker) {
    auto job = [&app, slug, platform, tracker] {
        return backup_before_update(app, slug, platform, *tracker);
    };
    if (app.blocking == nullptr)
        return job();
    std::future<Result<void>> done = app.blocking->submit(std::move(job));
    try {
        return done.get();
    } catch (const std::exception& e) {
        return fail(exception_text(e, "the save backup before the update"));
    }
}

// Passes an install's events on to the pages and keeps the last of each name in
// its watch, so that pages loaded after a crash can be told where it stands.
class WatchedEvents : public EventSink {
  public:
    WatchedEvents(EventSink* pages, InstallWatch& watch) : pages_(pages), watch_(watch) {}
    void emit(const std::string& event, std::string payload_json) override {
        watch_.note_event(event, payload_json);
        if (pages_ != nullptr)
            pages_->emit(event, std::move(payload_json));
    }

  private:
    EventSink* pages_;
    InstallWatch& watch_;
};

// Everything between the entry's insertion and its removal. Every event of the
// install goes through its watch; nothing of the install outlives this call.
Result<std::string> backup_then_install(const App& pages_app, const std::string& token,
                                        const std::string& slug, const std::string& platform,
                                        const std::string& install_dir, const std::atomic<bool>& cancel,
                                        InstallWatch& watch) {
    WatchedEvents events(pages_app.events, watch);
    App app = pages_app;
    app.events = &events;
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

// What a discard of the folder meets among the running installs.
enum class RunningInto { none, the_folder, below_it };

// An install into exactly this folder has its discard flag raised: it discards
// once it has ended.
RunningInto installing_into(AppState& state, const fs::path& folder) {
    std::vector<std::pair<std::string, SharedFlag>> targets;
    {
        std::lock_guard lock(state.install_jobs.mutex);
        for (const auto& [key, job] : state.install_jobs.value)
            targets.emplace_back(job.folder, job.discard);
    }
    RunningInto found = RunningInto::none;
    for (const auto& [target, discard] : targets) {
        const fs::path running = resolved(target);
        if (running == folder) {
            discard->store(true);
            found = found == RunningInto::none ? RunningInto::the_folder : found;
        } else if (is_at_or_below(running, folder)) {
            found = RunningInto::below_it;
        }
    }
    return found;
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

// The removal of discard_partial once no install runs into the folder.
Result<void> discard_unless_installed(const App& app, const std::string& install_dir) {
    std::error_code error;
    const fs::path folder = fs::canonical(install_dir, error);
    if (error)
        return ok();
    if (read_game_marker(folder) || holds_recorded_install(app, folder))
        return ok();
    return discard_unfinished_install(folder);
}

// The watch of the game's running install when pages loaded since its own died
// ask for it into the same folder: those pages take it over. None otherwise.
std::shared_ptr<InstallWatch> take_over(AppState& state, const std::string& key,
                                        const std::string& install_dir) {
    std::lock_guard lock(state.install_jobs.mutex);
    auto found = state.install_jobs.value.find(key);
    if (found == state.install_jobs.value.end() || !found->second.pages_gone ||
        found->second.folder != install_dir)
        return nullptr;
    found->second.pages_gone = false;
    return found->second.watch;
}

// For pages that take an install over: its progress so far at once, then its answer.
Result<std::string> follow(const App& app, const InstallWatch& watch) {
    if (app.events != nullptr) {
        for (auto& [event, payload] : watch.last_events())
            app.events->emit(event, std::move(payload));
    }
    return watch.wait();
}

Result<std::string> admit_and_install(App& app, AppState& state, const std::string& slug,
                                      const std::string& platform, const std::string& install_dir,
                                      const std::shared_ptr<InstallWatch>& watch) {
    const std::string key = game_key(slug, platform);
    // Nothing new starts, so neither offline nor the session stands in the way.
    if (std::shared_ptr<InstallWatch> running = take_over(state, key, install_dir))
        return follow(app, *running);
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
    if (Result<void> free = refuse_folder_of_another_game(app, state, slug, platform, install_dir);
        !free.ok())
        return free.err();

    auto discard = std::make_shared<std::atomic<bool>>(false);
    Result<std::string> installed = [&]() -> Result<std::string> {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        InstallJobEntry entry(state, key,
                              RunningInstall{cancel, slug, platform, install_dir, watch, false, discard});
        if (!entry.refused().ok())
            return entry.refused().err();
        return backup_then_install(app, token.value(), slug, platform, install_dir, *cancel, *watch);
    }();
    if (!installed.ok()) {
        // Asked for while it ran, by pages that may be gone by now; still under the guard.
        if (discard->load())
            (void)discard_unless_installed(app, install_dir);
        return installed;
    }
    Result<fs::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    Result<void> recorded =
        upsert_install_record(state, records.value(), slug, install_dir, installed.value(), platform);
    if (!recorded.ok())
        return recorded.err();
    return installed;
}

// Answers the pages that took the install over once the game is free again, however
// the install ends.
class AnswerTakers {
  public:
    explicit AnswerTakers(std::shared_ptr<InstallWatch> watch) : watch_(std::move(watch)) {}
    AnswerTakers(const AnswerTakers&) = delete;
    AnswerTakers& operator=(const AnswerTakers&) = delete;
    ~AnswerTakers() { watch_->finish(answer_); }
    void set(Result<std::string> answer) { answer_ = std::move(answer); }

  private:
    std::shared_ptr<InstallWatch> watch_;
    Result<std::string> answer_ = fail("the install ended without an answer");
};

} // namespace

Result<std::string> install_game(App& app, AppState& state, std::string slug, std::string platform,
                                 std::string install_dir) {
    auto watch = std::make_shared<InstallWatch>();
    AnswerTakers takers(watch);
    Result<std::string> answer = admit_and_install(app, state, slug, platform, install_dir, watch);
    takers.set(answer);
    return answer;
}

std::vector<InstallInProgress> installs_without_pages(AppState& state) {
    std::vector<InstallInProgress> found;
    std::lock_guard lock(state.install_jobs.mutex);
    for (const auto& [key, job] : state.install_jobs.value) {
        if (job.pages_gone)
            found.push_back(InstallInProgress{job.slug, job.platform, job.folder});
    }
    return found;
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
    // Looked at also before the install has made its folder.
    switch (installing_into(state, resolved(install_dir))) {
    case RunningInto::below_it:
        return fail(std::string(discard_while_installing_text));
    case RunningInto::the_folder:
        return ok();
    case RunningInto::none:
        break;
    }
    return discard_unless_installed(app, install_dir);
}

} // namespace vmq
