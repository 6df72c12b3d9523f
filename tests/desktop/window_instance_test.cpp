// One launcher per user: a second start hands its command line to the first and
// ends, over the session bus or, without one, over the lock and socket in the
// runtime folder; D-Bus activation brings the window forward.

#include "launcher_run.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace vmq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SecondStart : public LauncherRun, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (!GetParam())
            leave_the_session_bus();
    }

    // An address where no bus listens, and a runtime folder of this run.
    void leave_the_session_bus() {
        env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home_ / "no-bus").string();
        runtime_ = home_ / "run";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        env_["XDG_RUNTIME_DIR"] = runtime_.string();
    }

    fs::path runtime_;
};

TEST_P(SecondStart, HandsItsLinkToTheFirstAndExits) {
    if (!GetParam()) {
        // What an instance that was killed leaves behind does not stop the next one.
        std::FILE* stale = std::fopen((runtime_ / "com.quenwick.launcher.socket").c_str(), "w");
        std::fclose(stale);
    }
    const pid_t first = start({"--self-check=mode=deep-link"}, "first");
    ASSERT_TRUE(wait_for_report("first", "listening")) << read_file(err_path("first"));

    // Starts that carry no single link of the scheme only bring the window forward.
    const std::pair<const char*, std::vector<std::string>> starts[] = {
        {"plain", {}},
        {"two", {"velmora://pair", "velmora://again"}},
        {"foreign", {"https://example.com/"}},
        {"link", {"velmora://pair?code=ABCD"}},
    };
    for (const auto& [name, args] : starts) {
        EXPECT_EQ(wait_exit(start(args, name), 20s), 0) << name << ": " << read_file(err_path(name));
        EXPECT_EQ(read_file(out_path(name)), "") << name;
    }

    ASSERT_EQ(wait_exit(first), 0) << read_file(err_path("first"));
    // Exactly one "pair-deep-link", its handler called without arguments.
    EXPECT_EQ(report("first", "done"), (nlohmann::json{{"count", 1}, {"args", {0}}}));
    if (!GetParam()) {
        EXPECT_FALSE(fs::exists(runtime_ / "com.quenwick.launcher.socket"));
    }
}

INSTANTIATE_TEST_SUITE_P(Window, SecondStart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "OverTheSessionBus" : "WithoutASessionBus";
                         });

class NoSessionBus : public SecondStart {};

// A running launcher that holds the lock but cannot be reached: the start is
// refused with a message instead of opening a second launcher on the same data.
TEST_P(NoSessionBus, StartIsRefusedWhenTheRunningLauncherCannotBeReached) {
    const int lock = open((runtime_ / "com.quenwick.launcher.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    EXPECT_EQ(wait_exit(start({}, "refused"), 30s), 1);
    EXPECT_TRUE(read_file(err_path("refused"))
                    .starts_with("velmora-launcher: The launcher is already running, but this start cannot "
                                 "reach it"))
        << read_file(err_path("refused"));
    close(lock);
}

INSTANTIATE_TEST_SUITE_P(Window, NoSessionBus, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "WithoutASessionBus"; });

// `gapplication launch` calls Activate: the hidden window comes back.
TEST_F(LauncherRun, ActivationOverDBusBringsTheWindowForward) {
    const pid_t first = start({"--self-check=mode=activate"}, "first");
    ASSERT_TRUE(wait_for_report("first", "hidden")) << read_file(err_path("first"));
    ASSERT_EQ(report("first", "hidden"), "hidden");

    EXPECT_EQ(run_tool({"gapplication", "launch", "com.quenwick.launcher"}, "launch"), 0)
        << read_file(err_path("launch"));
    ASSERT_EQ(wait_exit(first), 0) << read_file(err_path("first"));
    EXPECT_EQ(report("first", "done"), (nlohmann::json{{"visibility", "visible"}}));
    EXPECT_EQ(read_file(err_path("first")).find("g_application_activate"), std::string::npos)
        << read_file(err_path("first"));
}

} // namespace
} // namespace vmq::test
