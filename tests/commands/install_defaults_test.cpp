// "install_defaults" through the command table: a folder under the user's home,
// written as a JSON text whatever the home folder's name holds.

#include "support/app_harness.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vmq {
namespace {

TEST(InstallDefaults, AnswersTheFolderUnderTheHomeAndTheSeparator) {
    // The home folder is read once per process, so it is set before anything asks.
    ASSERT_EQ(setenv("HOME", "/home/Zoë \"Q\" O'Neil\\x", 1), 0);
    test::AppHarness harness;
    const std::string expected =
        R"(ok {"installDir":"/home/Zoë \"Q\" O'Neil\\x/Games/Velmora","pathSeparator":"/","runningInstalls":[],"waitingInstalls":[]})";
    EXPECT_EQ(harness.answer("install_defaults"), expected);
    // Arguments are not read.
    EXPECT_EQ(harness.answer("install_defaults", R"({"installDir":"/elsewhere"})"), expected);
    EXPECT_EQ(harness.answer("install_defaults", "not json"), expected);
}

} // namespace
} // namespace vmq
