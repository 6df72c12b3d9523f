/*
 * Starts a game's script in a process group of its own and later watches or ends it through the
 * pid alone. start_game_process makes the child the leader of its group, so its pid is also the
 * group number that end_game_group and game_group_alive use. game_process_ended reaps the leader
 * only; the rest of the group may outlive it, which game_group_alive finds out from /proc. Nothing
 * is remembered between calls, so the caller should drop a GameProcess once its group is gone, as
 * the system may reuse the number.
 */
#include "platform/game_process.h"

#include "common/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vmq {
namespace {

// Ties the init calls to their destroy calls, so the early returns of start_game_process release
// both objects. Copying is barred because two owners would destroy the same data twice.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The process group of a /proc entry and whether it has ended, from its "stat"
// line: "pid (name) state ppid pgrp ...", where the name may hold anything.
bool runs_in_group(const std::string& pid, int group) {
    // Processes can end between the listing of /proc and this read; such a one no longer runs.
    Result<std::optional<std::string>> read = read_file("/proc/" + pid + "/stat");
    if (!read.ok() || !read.value())
        return false;
    const std::string& line = *read.value();
    // The last parenthesis ends the name even if the name holds some itself: in "12 (a) b) S 1 12"
    // the fields start at S.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3)
        return false;
    return pgrp == group && state != 'Z' && state != 'X';
}

} // namespace

std::string_view launch_suffix() {
    return ".sh";
}

Result<GameProcess> start_game_process(const std::filesystem::path& program,
                                       const std::filesystem::path& folder) {
    SpawnSetup setup;
    // The folder change happens in the child, so the launcher's own working directory stays put,
    // and a relative program path is resolved from folder.
    int err = ::posix_spawn_file_actions_addchdir_np(setup.actions(), folder.c_str());
    if (err != 0)
        return fail(std::strerror(err));
    // A group of its own, default signal handling and no blocked signals, whatever
    // the launcher's threads have set for themselves.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    // Group 0 stands for the child's own pid. Each of the three settings takes effect only through
    // its flag in the setflags call.
    sigfillset(&all);
    ::posix_spawnattr_setpgroup(setup.attributes(), 0);
    ::posix_spawnattr_setsigmask(setup.attributes(), &none);
    ::posix_spawnattr_setsigdefault(setup.attributes(), &all);
    ::posix_spawnattr_setflags(setup.attributes(),
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Launch scripts are run by the shell: an archive may have left them without
    // their execute bit.
    std::string shell = "/bin/sh";
    // argv takes pointers to non-const char, hence local strings that live until the spawn
    // returns.
    std::string script = program.string();
    char* argv[] = {shell.data(), script.data(), nullptr};
    pid_t pid = -1;
    err = ::posix_spawn(&pid, shell.c_str(), setup.actions(), setup.attributes(), argv, environ);
    // posix_spawn returns the error number. Success means only that the shell started; a missing
    // script shows later, as a process that ends at once.
    if (err != 0)
        return fail(std::strerror(err));
    return GameProcess{pid};
}

bool game_process_ended(const GameProcess& process) {
    int status = 0;
    pid_t seen = ::waitpid(process.pid, &status, WNOHANG);
    while (seen < 0 && errno == EINTR)
        seen = ::waitpid(process.pid, &status, WNOHANG);
    // 0 means still running. The pid means it has just been reaped, and -1 covers a child reaped
    // by an earlier call, so the answer stays true when asked again.
    return seen != 0;
}

// The minus sign addresses the whole group. The process must come from a successful start, since
// the default pid of -1 would turn into process 1.
void end_game_group(const GameProcess& process, bool force) {
    ::kill(-process.pid, force ? SIGKILL : SIGTERM);
}

bool game_group_alive(const GameProcess& process) {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    // Without /proc, signal 0 only tests whether the group exists; unlike the scan below, this
    // also counts ended processes not yet reaped.
    if (!proc)
        return ::kill(-process.pid, 0) == 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string name = entry->d_name;
        // Process entries have all-digit names; the others in /proc are system files.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (runs_in_group(name, process.pid))
            return true;
    }
    return false;
}

} // namespace vmq
