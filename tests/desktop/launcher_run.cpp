/*
 * Starts the launcher and helper tools as child processes, and waits for their exit or for text in
 * their output. Both kinds of start go through spawn(), which builds the environment, sends output
 * to files named after the start and records the pid for the destructor. The waiting methods poll
 * those files or the process every 50 ms, so a name has to be the same in the start and in later
 * queries.
 */
#include "launcher_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace vmq::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Relies on home_ being declared before env_ in the class, since members are initialised in that
// order.
LauncherRun::LauncherRun()
    : env_{{"XDG_DATA_HOME", (home_ / "data").string()},
           {"XDG_CONFIG_HOME", (home_ / "config").string()},
           {"XDG_CACHE_HOME", (home_ / "cache").string()}} {}

LauncherRun::~LauncherRun() {
    for (const pid_t pid : started_) {
        // Zero means the child is still running. One that has exited is reaped by this call, and
        // one that wait_exit() already collected gives -1, so neither is killed.
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

pid_t LauncherRun::start(const std::vector<std::string>& args, const std::string& name,
                         const fs::path& program) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The program is given as a path, so PATH is not searched.
    return spawn(argv, name, false);
}

int LauncherRun::run_tool(const std::vector<std::string>& argv, const std::string& name) {
    return wait_exit(spawn(argv, name, true));
}

pid_t LauncherRun::spawn(const std::vector<std::string>& argv_text, const std::string& name,
                         bool search_path) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited entries that env_ sets are left out: "XDG_DATA_HOME=/x" is cut at the "=" to
        // its key. With both in the list, a lookup could find the inherited one.
        if (!env_.contains(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [key, value] : env_)
        env.push_back(key + "=" + value);

    // A local copy, because the spawn call takes non-const pointers. The strings must stay
    // unchanged while argv points into them.
    std::vector<std::string> args = argv_text;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = out_path(name).string();
    const std::string err = err_path(name).string();
    // Truncating means that a name used again starts with an empty file, so reports of an earlier
    // start are not counted.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = search_path ? posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data())
                                    : posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    EXPECT_EQ(spawned, 0) << argv_text[0];
    started_.push_back(pid);
    return pid;
}

int LauncherRun::wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie is left.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    // A process ended by a signal also gives -1, so the caller cannot tell a crash from a
    // time-out.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool LauncherRun::wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it gets at least one check even with a limit of
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool LauncherRun::wait_for_report(const std::string& name, const std::string& stage,
                                  std::chrono::seconds limit) const {
    return wait_until([&] { return report_count(name, stage) > 0; }, limit);
}

bool LauncherRun::wait_for_log(const std::string& name, const std::string& text,
                               std::chrono::seconds limit) const {
    return wait_until([&] { return read_file(err_path(name)).find(text) != std::string::npos; }, limit);
}

nlohmann::json LauncherRun::report(const std::string& name, const std::string& stage) const {
    std::istringstream lines(read_file(out_path(name)));
    // The space after the stage keeps "load" from matching a line for "loaded". For the stage
    // "ready" the prefix is 17 characters long, and the JSON starts right after it.
    const std::string prefix = "SELF-CHECK " + stage + " ";
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix))
            return nlohmann::json::parse(line.substr(prefix.size()));
    }
    // Becomes a JSON null, the sign that no line of this stage was found.
    return nullptr;
}

int LauncherRun::report_count(const std::string& name, const std::string& stage) const {
    std::istringstream lines(read_file(out_path(name)));
    const std::string prefix = "SELF-CHECK " + stage + " ";
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.starts_with(prefix) ? 1 : 0;
    return count;
}

} // namespace vmq::test
