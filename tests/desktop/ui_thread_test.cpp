// Work handed over from another thread runs on the thread of the main loop, also
// while no loop holds the context (before the window runs, or after it ended).
#include "desktop/linux/shell/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

namespace vmq::webview {
namespace {

TEST(OnUiThread, JobsFromOtherThreadsWaitForTheMainLoop) {
    const std::thread::id main_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    int runs = 0;
    std::thread worker([&] {
        on_ui_thread([&] {
            ran_on = std::this_thread::get_id();
            ++runs;
        });
    });
    worker.join();
    EXPECT_EQ(runs, 0);

    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ran_on, main_thread);
}

} // namespace
} // namespace vmq::webview
