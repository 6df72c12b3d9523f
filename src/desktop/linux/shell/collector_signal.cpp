/*
 * Puts keep_errno in front of the signal handler that is already installed: the old action is kept
 * in collector_action, and keep_errno calls it between saving and restoring errno.
 */
#include "desktop/linux/shell/collector_signal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace vmq::webview {

namespace {

struct sigaction collector_action {};

void keep_errno(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if ((collector_action.sa_flags & SA_SIGINFO) != 0)
        collector_action.sa_sigaction(signal, info, context);
    else
        collector_action.sa_handler(signal);
    errno = saved;
}

int collector_signal() {
    // The same override JavaScriptCore reads.
    if (const char* chosen = std::getenv("JSC_SIGNAL_FOR_GC")) {
        char* end = nullptr;
        const long signal = std::strtol(chosen, &end, 10);
        if (end != chosen && signal > 0 && signal < NSIG)
            return static_cast<int>(signal);
    }
    return SIGUSR1;
}

} // namespace

bool keep_errno_across_collector_signal() {
    const int signal = collector_signal();
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0)
        return false;
    // keep_errno does not count as a handler to wrap: stored in collector_action, it would call
    // itself without end.
    const bool has_handler = (current.sa_flags & SA_SIGINFO) != 0
                                 ? current.sa_sigaction != nullptr && current.sa_sigaction != keep_errno
                                 : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    if (!has_handler)
        return false;
    // Stored before the wrapper is installed, because the signal may arrive as soon as it is.
    collector_action = current;
    struct sigaction wrapped = current;
    // Set even if the old handler takes one argument; keep_errno chooses the call by the stored
    // flags.
    wrapped.sa_flags |= SA_SIGINFO;
    wrapped.sa_sigaction = keep_errno;
    return sigaction(signal, &wrapped, nullptr) == 0;
}

} // namespace vmq::webview
