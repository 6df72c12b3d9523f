// The collector's thread signal leaves errno as the interrupted code had it.
#include "desktop/linux/shell/collector_signal.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

namespace vmq::webview {
namespace {

int handled = 0;

// Like JavaScriptCore's handler: it waits in sigsuspend(), which returns with EINTR.
void collector_like(int) {
    ++handled;
    errno = EINTR;
}

TEST(CollectorSignal, InterruptedCodeFindsItsErrnoAgain) {
    std::signal(SIGUSR1, collector_like);
    errno = 0;
    raise(SIGUSR1);
    ASSERT_EQ(errno, EINTR) << "the stand-in no longer shows the fault";

    ASSERT_TRUE(keep_errno_across_collector_signal());
    errno = 0;
    raise(SIGUSR1);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(handled, 2);
    // Wrapped once only.
    EXPECT_FALSE(keep_errno_across_collector_signal());
    std::signal(SIGUSR1, SIG_DFL);
    EXPECT_FALSE(keep_errno_across_collector_signal());
}

} // namespace
} // namespace vmq::webview
