#include "core/game_guard.h"

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "core/app.h"
#include "platform/process_scan.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <system_error>
#include <utility>

namespace vmq {

namespace {

// The lock file of a game: one per key, under the data folder, never removed
// (removing it would let two processes lock two different files of one name).
Result<UniqueFd> lock_game_file(const App& app, const std::string& key) {
    Result<std::filesystem::path> data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    const std::filesystem::path folder = data_dir.value() / "game-locks";
    // The data folder may be made here first; the records written into it later
    // need its name on disk.
    if (Result<void> made = make_folders(folder); !made.ok())
        return made.err();
    const std::filesystem::path file = folder / (sha256_hex(key) + ".lock");
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return fail(os_error_text(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? std::string(game_busy_text) : os_error_text(errno));
    return fd;
}

} // namespace

Result<void> check_not_running(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return ok();
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error)
        return fail(os_error_text(error));
    Result<std::vector<RunningProcess>> running = processes_under(root);
    if (!running.ok())
        return fail(std::string(running_check_failed_text));
    if (running->empty())
        return ok();
    // Which process holds the folder is often not obvious (a terminal left open in
    // it, a helper that outlived the game), so the refusal names each one.
    std::string named;
    for (const RunningProcess& process : running.value())
        named +=
            (named.empty() ? "" : ", ") + process.name + " (process " + std::to_string(process.pid) + ")";
    return fail(std::string(game_running_text) + " Still running in the game's folder: " + named + ".");
}

GameOperationGuard::GameOperationGuard(std::string key, BusyGames busy, UniqueFd lock)
    : key_(std::move(key)), busy_(std::move(busy)), lock_(std::move(lock)) {}

GameOperationGuard::~GameOperationGuard() {
    if (!busy_)
        return;
    std::lock_guard lock(busy_->mutex);
    // The file lock goes first, so a new admission of this game never finds it still held.
    lock_ = UniqueFd();
    busy_->value.erase(key_);
}

Result<GameOperationGuard> acquire_game_guard(const App& app, const BusyGames& busy, std::string_view slug,
                                              std::string_view platform, const AdmissionCheck& check) {
    std::string key = game_key(slug, platform);
    std::lock_guard lock(busy->mutex);
    if (busy->value.count(key) != 0)
        return fail(std::string(game_busy_text));
    // Another launcher process working on this game counts as busy too.
    Result<UniqueFd> file_lock = lock_game_file(app, key);
    if (!file_lock.ok())
        return file_lock.err();
    if (Result<void> admitted = check(); !admitted.ok())
        return admitted.err();
    busy->value.insert(key);
    return GameOperationGuard(std::move(key), busy, std::move(file_lock.value()));
}

} // namespace vmq
