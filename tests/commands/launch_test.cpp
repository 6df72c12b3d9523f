// Launching, watching and stopping a small game through the command table: a
// launch script that starts a child process which sleeps, ends at once or ignores
// SIGTERM, as real launch scripts do when they do not hand over to the game.

#include "commands/launch.h"
#include "core/game_guard.h"
#include "core/runtime.h"
#include "engine/install_pipeline.h"
#include "engine/progress.h"
#include "fake_site/game_files.h"
#include "installed_game.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::GameFile;

const std::string kArgs = R"({"slug":"demo","platform":"pc"})";
const std::string kExited = R"({"platform":"pc","slug":"demo"})";

// Whether the process runs (an ended one that nobody reaped does not).
bool alive(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class LaunchTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Watchers use the harness; none may outlive it.
        h.answer("stop_game", kArgs);
        wait_for_launched_games(h.state());
    }

    fs::path folder() const { return root.path() / "Demo Game"; }

    void install(const std::vector<GameFile>& files) {
        test::write_marked_folder(folder(), files);
        test::record_install(root.path() / "data", folder());
    }

    // The time until "game-exited" arrived, or none within `limit`.
    std::optional<std::chrono::milliseconds> wait_exited(std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < limit) {
            if (!h.events().payloads("game-exited").empty())
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    int wait_child_pid() {
        const fs::path file = folder() / "child.pid";
        for (int i = 0; i < 500; ++i) {
            const std::string text = test::read_file(file);
            if (!text.empty() && text.back() == '\n')
                return std::stoi(text);
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the game never started its child";
        return -1;
    }

    bool game_busy() {
        std::lock_guard lock(h.state().busy_games->mutex);
        return h.state().busy_games->value.count("demo|pc") != 0;
    }

    test::TempDir root{"vmq-launch-test"};
    test::AppHarness h{{.data_dir = root.path() / "data"}};
};

struct ChildRow {
    const char* name;
    // Shell words that start the child in the background.
    const char* child;
    // How long the stop may take, at most.
    std::chrono::milliseconds limit;
};

const ChildRow kChildren[] = {
    {"sleeps", "sleep 30", 1500ms},
    {"ignores_sigterm", "sh -c 'trap \"\" TERM; exec sleep 30'", stop_grace + 1500ms},
};

class StoppedGame : public LaunchTest, public ::testing::WithParamInterface<ChildRow> {};

TEST_P(StoppedGame, EndsWithItsChildAndFreesTheGame) {
    install({{"Demo.sh", std::string(GetParam().child) + " &\necho $! > child.pid\nwait\n"}});
    ASSERT_EQ(h.answer("launch_game", kArgs), "ok null");
    EXPECT_EQ(h.answer("running_games"), R"(ok ["demo|pc"])");
    const int child = wait_child_pid();
    ASSERT_TRUE(alive(child));

    EXPECT_EQ(h.answer("launch_game", kArgs), "err " + std::string(game_busy_text));
    EXPECT_EQ(h.answer("uninstall_game", kArgs), "err " + std::string(game_busy_text));
    // Another platform of the same game is another game.
    EXPECT_EQ(h.answer("stop_game", R"({"slug":"demo","platform":"mac"})"), "ok null");

    EXPECT_EQ(h.answer("stop_game", kArgs), "ok null");
    std::optional<std::chrono::milliseconds> took = wait_exited(GetParam().limit + 3s);
    ASSERT_TRUE(took);
    EXPECT_LE(*took, GetParam().limit);
    EXPECT_EQ(h.events().payloads("game-exited"), std::vector<std::string>{kExited});
    EXPECT_FALSE(alive(child)) << "the game's child was left running";
    EXPECT_EQ(h.answer("running_games"), "ok []");
    wait_for_launched_games(h.state());
    EXPECT_FALSE(game_busy());
    EXPECT_TRUE(fs::exists(folder())) << "a guarded command ran while the game ran";
}

INSTANTIATE_TEST_SUITE_P(Children, StoppedGame, ::testing::ValuesIn(kChildren),
                         [](const auto& row) { return std::string(row.param.name); });

// A game that ends by itself is seen to end without a stop, and its key is free again.
TEST_F(LaunchTest, GameThatEndsIsSeenToEnd) {
    install({{"Demo.sh", "true &\nwait\necho ran > ran.txt\n"}});
    ASSERT_EQ(h.answer("launch_game", kArgs), "ok null");
    ASSERT_TRUE(wait_exited(3s));
    EXPECT_EQ(h.events().payloads("game-exited"), std::vector<std::string>{kExited});
    wait_for_launched_games(h.state());
    EXPECT_FALSE(game_busy());
    EXPECT_EQ(test::read_file(folder() / "ran.txt"), "ran\n");
    h.events().clear();
    EXPECT_EQ(h.answer("launch_game", kArgs), "ok null");
    ASSERT_TRUE(wait_exited(3s));
}

// The target runs in its own folder, with no arguments; the chosen exe is taken
// while it is a target, the first target otherwise.
TEST_F(LaunchTest, ChosenTargetRunsInItsFolder) {
    const std::string script = "echo \"$0 $# $(pwd)\" > ../ran.txt\n";
    install({{"bin/Demo.sh", script}, {"bin/Demo-32.sh", script}, {"bin/lib/Demo.sh", script}});
    EXPECT_EQ(h.answer("launch_targets", kArgs),
              R"(ok [{"exe":"bin/Demo.sh","arch":"x64","label":"64-bit"},)"
              R"({"exe":"bin/Demo-32.sh","arch":"x86","label":"32-bit"}])");
    struct Row {
        const char* choice;
        const char* runs;
    };
    const Row rows[] = {{R"("bin/Demo-32.sh")", "bin/Demo-32.sh"}, {"null", "bin/Demo.sh"}};
    for (const Row& row : rows) {
        h.events().clear();
        ASSERT_EQ(h.answer("set_launch_exe",
                           R"({"slug":"demo","platform":"pc","exe":)" + std::string(row.choice) + "}"),
                  "ok null");
        ASSERT_EQ(h.answer("launch_game", kArgs), "ok null");
        ASSERT_TRUE(wait_exited(3s));
        wait_for_launched_games(h.state());
        const fs::path bin = fs::canonical(folder() / "bin");
        EXPECT_EQ(test::read_file(folder() / "ran.txt"),
                  (folder() / row.runs).string() + " 0 " + bin.string() + "\n");
    }
    // A choice that is no longer a target launches the first target.
    ASSERT_TRUE(
        set_record_launch_exe(h.state(), root.path() / "data" / "installed.json", "demo", "pc", "bin/Gone.sh")
            .ok());
    h.events().clear();
    ASSERT_EQ(h.answer("launch_game", kArgs), "ok null");
    ASSERT_TRUE(wait_exited(3s));
    EXPECT_NE(test::read_file(folder() / "ran.txt").find("bin/Demo.sh 0"), std::string::npos);
}

TEST_F(LaunchTest, LaunchFailures) {
    EXPECT_EQ(h.answer("launch_game", kArgs), "err game is not installed");
    install({{"readme.txt", "no script here"}, {"lib/Demo.sh", "echo lib > ../../ran.txt\n"}});
    EXPECT_EQ(h.answer("launch_game", kArgs), "err no launcher exe found");
    // A marker naming a launcher outside the folder is never run.
    test::write_file(root.path() / "Evil.sh", "echo evil > ran.txt\n");
    ASSERT_TRUE(write_installed_marker(folder(), {{"../Evil.sh", 20, "", {}}}).ok());
    EXPECT_EQ(h.answer("launch_game", kArgs),
              "err The install marker of " + folder().string() + " names a launcher outside it: ../Evil.sh");
    EXPECT_FALSE(fs::exists(root.path() / "ran.txt"));
    // Failures leave the game free.
    EXPECT_FALSE(game_busy());
    EXPECT_EQ(h.answer("running_games"), "ok []");
}

TEST_F(LaunchTest, TargetsAndTheirChoice) {
    EXPECT_EQ(h.answer("launch_targets", kArgs), "ok []");
    EXPECT_EQ(h.answer("set_launch_exe", kArgs), "ok null");
    EXPECT_EQ(h.answer("set_launch_exe", R"({"slug":"demo","platform":"pc","exe":"Demo.sh"})"),
              "err game is not installed");
    install({{"Demo.sh", "exit 0\n"}, {"Demo.exe", "MZ"}});
    EXPECT_EQ(h.answer("launch_targets", kArgs), R"(ok [{"exe":"Demo.sh","arch":"x64","label":"64-bit"}])");
    EXPECT_EQ(h.answer("set_launch_exe", R"({"slug":"demo","platform":"pc","exe":"Demo.exe"})"),
              "err not a valid launcher exe for this game");
    EXPECT_EQ(h.answer("set_launch_exe", R"({"slug":"demo","platform":"pc","exe":"Demo.sh"})"), "ok null");
    EXPECT_EQ(h.answer("installed_records"),
              R"(ok [{"slug":"demo","installPath":")" + folder().string() +
                  R"(","version":"1.0","platform":"pc","launchExe":"Demo.sh"}])");
    EXPECT_EQ(h.answer("set_launch_exe", kArgs), "ok null");
    EXPECT_EQ(h.answer("installed_records"), R"(ok [{"slug":"demo","installPath":")" + folder().string() +
                                                 R"(","version":"1.0","platform":"pc"}])");
}

// Events of a launcher that has closed land in a log the test keeps.
class SharedLogSink : public EventSink {
  public:
    explicit SharedLogSink(std::shared_ptr<Guarded<std::vector<std::string>>> log) : log_(std::move(log)) {}
    void emit(const std::string& event, std::string) override {
        std::lock_guard lock(log_->mutex);
        log_->value.push_back(event);
    }

  private:
    std::shared_ptr<Guarded<std::vector<std::string>>> log_;
};

// Closing the launcher while a game runs leaves the game running and ends its
// watcher before the state and the App go, so nothing is told of the game later.
TEST(LaunchClosing, GameRunsOnAndItsWatcherEndsWithTheLauncher) {
    test::TempDir root("vmq-launch-closing");
    const fs::path folder = root.path() / "Demo Game";
    test::write_marked_folder(folder, {{"Demo.sh", "sleep 30 &\necho $! > child.pid\nwait\n"}});
    test::record_install(root.path() / "data", folder);
    auto log = std::make_shared<Guarded<std::vector<std::string>>>();
    RuntimeParts parts;
    parts.data_dir = root.path() / "data";
    parts.events = std::make_unique<SharedLogSink>(log);
    auto runtime = std::make_unique<Runtime>(std::move(parts));
    ASSERT_TRUE(launch_game(runtime->app(), runtime->state(), "demo", "pc").ok());
    int child = -1;
    for (int i = 0; i < 500 && child < 0; ++i) {
        const std::string text = test::read_file(folder / "child.pid");
        if (!text.empty() && text.back() == '\n')
            child = std::stoi(text);
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(child, 0);

    runtime.reset();
    EXPECT_TRUE(alive(child)) << "closing the launcher ended the game";
    ::kill(child, SIGKILL);
    // Longer than a watcher's poll: a watcher still running would now report the end.
    std::this_thread::sleep_for(3 * watch_interval);
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->value, std::vector<std::string>{});
}

// A Ren'Py-shaped game as an install leaves it: its launch script starts the game's
// binary under lib/ only when that binary is executable.
TEST(LaunchInstalledGame, ScriptStartsItsExecutableBinary) {
    test::TempDir root("vmq-launch-installed");
    test::FakeSite site;
    std::shared_ptr<test::GameStore> store = test::add_game_routes(site);
    test::AppHarness h({.site_origin = site.origin(), .data_dir = root.path() / "data"});
    const fs::path folder = root.path() / "Moonlit";
    test::FixtureGame game;
    game.files = {{"Moonlit.sh",
                   "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n[ -x lib/py3-linux-x86_64/Moonlit ] || exit 3\n"
                   "exec lib/py3-linux-x86_64/Moonlit started\n",
                   {},
                   {}},
                  {"lib/py3-linux-x86_64/Moonlit", test::read_file("/usr/bin/touch"), {}, {}},
                  {"game/script.rpy", "label start:\n", {}, {}}};
    store->publish(game);
    std::atomic<bool> cancel{false};
    auto tracker = start_transfer_attempt([](const TransferProgress&) {});
    Result<std::string> installed =
        install_or_update(InstallEmitter{&h.app(), game.slug, game.platform}, "token-valid", game.slug,
                          game.platform, folder, cancel, *tracker);
    ASSERT_TRUE(installed.ok()) << installed.error();
    test::record_install(root.path() / "data", folder, game.slug, game.platform);

    const std::string args = R"({"slug":"moonlit-letters","platform":"pc"})";
    ASSERT_EQ(h.answer("launch_game", args), "ok null");
    wait_for_launched_games(h.state());
    EXPECT_EQ(h.events().payloads("game-exited"),
              std::vector<std::string>{R"({"platform":"pc","slug":"moonlit-letters"})"});
    EXPECT_TRUE(fs::exists(folder / "started")) << "the launch script did not start the game's binary";
}

} // namespace
} // namespace vmq
