// Start-up and idle memory of the launcher against the bare web view, run after
// run in alternation. Each start is timed from just before the program is spawned
// to the moment its paint probe reports: for the bare program its empty page; for
// the launcher its first paint (the boot screen) in one start and its first view
// (the pairing screen of a user who has not paired) in another. After
// IDLE_SECONDS more, the Pss of the program and every process below it (its web
// processes) is summed from smaps_rollup; then the tree is ended and reaped before
// the next start, so that no run sees another's processes or its application
// instance on the bus.
//
//   startup_bench LAUNCHER BARE ROUNDS IDLE_SECONDS
//
// Prints every run, then "NAME: ratio=R ours=X peer=Y" with medians
// (R = launcher / bare). A warm-up round runs first and is not counted.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The probe's descriptor in the child.
constexpr int probe_fd = 3;
constexpr int paint_timeout_ms = 60000;

struct Program {
    const char* name;
    std::string path;
    // What counts as painted: the first element matching it has been drawn.
    const char* selector;
};

struct Sample {
    double paint_ms = 0;
    double pss_mib = 0;
    std::size_t processes = 0;
};

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Parent of every process, from /proc/<pid>/stat (the field after the name, which may hold spaces).
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return out;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2)
            out[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    }
    closedir(proc);
    return out;
}

std::vector<pid_t> tree(pid_t root) {
    const auto parent = parents();
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (const auto& [pid, ppid] : parent) {
            if (ppid == out[i])
                out.push_back(pid);
        }
    }
    return out;
}

std::optional<long> pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long kib = 0;
    while (std::getline(rollup, line)) {
        if (std::sscanf(line.c_str(), "Pss: %ld kB", &kib) == 1)
            return kib;
    }
    return std::nullopt;
}

// Ends the program and everything it started. This process is their subreaper, so
// web processes that outlive the program come back here to be reaped.
void end_tree(pid_t root) {
    const std::vector<pid_t> members = tree(root);
    ::kill(root, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD)
            return;
        if (reaped > 0)
            continue;
        if (std::chrono::steady_clock::now() > deadline) {
            for (const pid_t pid : members)
                ::kill(pid, SIGKILL);
            for (const auto& [pid, ppid] : parents()) {
                if (ppid == ::getpid())
                    ::kill(pid, SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<Sample> measure(const Program& program, int idle_seconds) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        env_text.emplace_back(*e);
    env_text.push_back("VMQ_PAINT_PROBE_FD=" + std::to_string(probe_fd));
    env_text.push_back(std::string("VMQ_PAINT_PROBE_SELECTOR=") + program.selector);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string path = program.path;
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], probe_fd);
    pid_t pid = 0;
    const std::int64_t start = monotonic_ns();
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }

    std::string line;
    pollfd wait_for{pipe_fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&wait_for, 1, paint_timeout_ms) == 1) {
        char buffer[64];
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    std::optional<Sample> sample;
    if (line.find('\n') != std::string::npos) {
        const std::int64_t painted = std::strtoll(line.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        Sample s;
        s.paint_ms = static_cast<double>(painted - start) / 1e6;
        long total = 0;
        for (const pid_t member : tree(pid)) {
            if (const auto kib = pss_kib(member)) {
                total += *kib;
                ++s.processes;
            }
        }
        s.pss_mib = static_cast<double>(total) / 1024.0;
        sample = s;
    }
    end_tree(pid);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: startup_bench LAUNCHER BARE ROUNDS IDLE_SECONDS\n");
        return 2;
    }
    const std::vector<Program> programs = {
        {"launcher", argv[1], ".boot-loader"},
        {"launcher-first-view", argv[1], ".login"},
        {"bare", argv[2], "body"},
    };
    const int rounds = std::atoi(argv[3]);
    const int idle = std::atoi(argv[4]);
    if (rounds < 1 || idle < 0) {
        std::fprintf(stderr, "startup_bench: ROUNDS must be at least 1 and IDLE_SECONDS not negative\n");
        return 2;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    std::vector<std::vector<double>> paint(programs.size());
    std::vector<std::vector<double>> pss(programs.size());
    for (int round = -1; round < rounds; ++round) {
        // Rotate which program starts first, so that none always follows the same one.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round + 1)) % programs.size();
            const Program& program = programs[which];
            const auto sample = measure(program, idle);
            if (!sample) {
                std::fprintf(stderr, "%s: no first paint within %d s\n", program.name,
                             paint_timeout_ms / 1000);
                return 1;
            }
            std::printf("%s %s: paint=%.1fms pss=%.1fMiB processes=%zu\n", round < 0 ? "warm-up" : "run",
                        program.name, sample->paint_ms, sample->pss_mib, sample->processes);
            std::fflush(stdout);
            if (round < 0)
                continue;
            paint[which].push_back(sample->paint_ms);
            pss[which].push_back(sample->pss_mib);
        }
    }
    const double bare_paint = median(paint[2]);
    std::printf("first_paint: ratio=%.3f ours=%.1fms peer=%.1fms rounds=%d\n", median(paint[0]) / bare_paint,
                median(paint[0]), bare_paint, rounds);
    std::printf("first_view: ratio=%.3f ours=%.1fms peer=%.1fms rounds=%d\n", median(paint[1]) / bare_paint,
                median(paint[1]), bare_paint, rounds);
    std::vector<double> launcher_pss = pss[0];
    launcher_pss.insert(launcher_pss.end(), pss[1].begin(), pss[1].end());
    std::printf("idle_pss: ratio=%.3f ours=%.1fMiB peer=%.1fMiB idle=%ds\n",
                median(launcher_pss) / median(pss[2]), median(launcher_pss), median(pss[2]), idle);
    return 0;
}
