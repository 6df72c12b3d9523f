// A crash writes its signal and a backtrace to standard error and still ends the
// process by that signal; a handler installed before (a sanitizer's) still runs.
#include "desktop/linux/shell/crash_report.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vmq::webview {
namespace {

// The status is the raw value from waitpid(), to be read with WIFSIGNALED and WTERMSIG; the log is
// all the child wrote to standard error.
struct Ending {
    int status = 0;
    std::string log;
};

// Uses write() because stdio is not allowed in a signal handler. The size leaves out the
// terminating NUL.
void say_earlier_handler_ran(int) {
    constexpr char text[] = "earlier handler ran\n";
    (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
}

// Runs `crash` in a child whose standard error is collected.
Ending crash_in_child(void (*crash)(), bool earlier_handler = false) {
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        // A core limit of zero keeps these deliberate crashes from leaving core files.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Installed before report_crashes(), which makes it the handler that was there earlier.
        if (earlier_handler)
            std::signal(SIGSEGV, say_earlier_handler_ran);
        report_crashes();
        crash();
        // Reached only if the crash function returns. The child then ends normally, without
        // running the rest of the test program, and the WIFSIGNALED check fails.
        _exit(0);
    }
    // While the parent holds a write end, read() would never see the end of the pipe.
    close(pipe_ends[1]);
    Ending ending;
    char buffer[4096];
    // The pipe is drained before waitpid(): a child with more output than the pipe holds would
    // block in write() and never end.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof(buffer))) > 0;)
        ending.log.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    waitpid(child, &ending.status, 0);
    return ending;
}

// The volatile access keeps the compiler from dropping the store.
void write_through_null() {
    *static_cast<volatile int*>(nullptr) = 1;
}

TEST(CrashReport, FatalSignalsAreLoggedAndStillEndTheProcess) {
    const struct {
        const char* name;
        void (*crash)();
        int signal;
        const char* line;
    } cases[] = {
        {"null write", write_through_null, SIGSEGV, "fatal signal 11 (SIGSEGV) at address 0x0 in thread '"},
        {"abort", [] { std::abort(); }, SIGABRT, "fatal signal 6 (SIGABRT)"},
        {"trap", [] { __builtin_trap(); }, SIGILL, "fatal signal 4 (SIGILL)"},
        {"sent bus error", [] { raise(SIGBUS); }, SIGBUS, "fatal signal 7 (SIGBUS)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = crash_in_child(c.crash);
        // WTERMSIG means something only for a process that a signal ended, so this check must come
        // first.
        ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.log;
        EXPECT_EQ(WTERMSIG(ending.status), c.signal);
        EXPECT_NE(ending.log.find(c.line), std::string::npos) << ending.log;
        // The frames name the program they are in, with an offset for addr2line.
        EXPECT_NE(ending.log.find("crash_report_test("), std::string::npos) << ending.log;
        EXPECT_NE(ending.log.find("end of backtrace"), std::string::npos) << ending.log;
    }
}

TEST(CrashReport, AHandlerInstalledBeforeStillRuns) {
    const Ending ending = crash_in_child(write_through_null, true);
    ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.log;
    EXPECT_EQ(WTERMSIG(ending.status), SIGSEGV);
    const auto report = ending.log.find("fatal signal 11");
    const auto earlier = ending.log.find("earlier handler ran");
    ASSERT_NE(report, std::string::npos) << ending.log;
    ASSERT_NE(earlier, std::string::npos) << ending.log;
    // Positions in the log give the order: the report has to be written before the earlier handler
    // is called.
    EXPECT_LT(report, earlier);
}

} // namespace
} // namespace vmq::webview
