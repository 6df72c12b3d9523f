#pragma once
// One measured run of the benchmarks: the body runs in a forked child, so each run
// starts from the same process state and its peak memory is its own.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vmq::bench {

struct ForkedRun {
    double seconds = 0;
    long peak_kib = 0;
    // What the child caused to be written to storage (its write_bytes).
    unsigned long long written_bytes = 0;
};

// Runs `body` in a forked child; its exit status must be 0, else the bench ends.
inline ForkedRun run_forked(const std::function<int()>& body) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured run failed\n");
        std::exit(1);
    }
    // ru_oublock counts the child's write_bytes in 512-byte units.
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
            static_cast<unsigned long long>(usage.ru_oublock) * 512};
}

} // namespace vmq::bench
