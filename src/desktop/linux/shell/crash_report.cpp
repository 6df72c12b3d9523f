#include "desktop/linux/shell/crash_report.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace vmq::webview {

namespace {

constexpr std::array<int, 6> fatal_signals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int max_frames = 64;
// Room for the handler when the main thread overflows its stack (other threads
// have no such room; their overflow dies unreported).
constexpr std::size_t alternate_stack_size = 64 * 1024;
alignas(16) char alternate_stack[alternate_stack_size];
// What each signal did before: a sanitizer's handler, or the default action.
std::array<struct sigaction, fatal_signals.size()> previous{};

// Only write(2) from here on: the handler may not allocate, lock or use stdio.
void put(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void put_number(std::uintptr_t value, unsigned base) {
    char digits[2 + sizeof(value) * 2 + 1];
    char* end = digits + sizeof(digits);
    char* p = end;
    do {
        *--p = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (base == 16) {
        *--p = 'x';
        *--p = '0';
    }
    put(std::string_view(p, static_cast<std::size_t>(end - p)));
}

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal";
    }
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    char thread[17] = {};
    prctl(PR_GET_NAME, thread, 0, 0, 0);
    put("velmora-launcher: fatal signal ");
    put_number(static_cast<std::uintptr_t>(signal), 10);
    put(" (");
    put(signal_name(signal));
    put(") at address ");
    put_number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    put(" in thread '");
    put(thread);
    put("'; backtrace:\n");
    void* frames[max_frames];
    backtrace_symbols_fd(frames, backtrace(frames, max_frames), STDERR_FILENO);
    put("velmora-launcher: end of backtrace\n");
    // Then what the signal did before, so the process ends (and dumps core) as it
    // would have: a handler of its own sees the same signal, and the default action
    // comes with the signal sent again, delivered as soon as this handler returns.
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (fatal_signals[i] != signal)
            continue;
        if ((previous[i].sa_flags & SA_SIGINFO) != 0 && previous[i].sa_sigaction != nullptr) {
            previous[i].sa_sigaction(signal, info, context);
        } else if (previous[i].sa_handler != SIG_DFL && previous[i].sa_handler != SIG_IGN) {
            previous[i].sa_handler(signal);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved_errno;
}

} // namespace

void report_crashes() {
    // backtrace() loads its unwinder on first use, which the handler may not do.
    void* warm_up[1];
    backtrace(warm_up, 1);
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof(alternate_stack);
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i)
        sigaction(fatal_signals[i], &action, &previous[i]);
}

} // namespace vmq::webview
