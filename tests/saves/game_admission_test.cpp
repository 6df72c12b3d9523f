// Admitting an operation on a game: who is admitted, who is refused with which
// text, and that a game becomes free again when its guard ends, on any thread.
#include "core/app_state.h"
#include "engine/install_records.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/game_admission.h"
#include "support/test_files.h"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vmq {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A process that sleeps until killed, started from `program` in `cwd`.
class Sleeper {
  public:
    Sleeper(const fs::path& program, const fs::path& cwd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::string path = program.string();
        std::string seconds = "60";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn may answer before the child has run the program.
        const fs::path exe = "/proc/" + std::to_string(pid_) + "/exe";
        const fs::path wanted = fs::canonical(program);
        for (int tries = 0; tries < 500; ++tries) {
            std::error_code error;
            if (fs::read_symlink(exe, error) == wanted)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the child never ran " << program;
    }
    ~Sleeper() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

class GameGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir / "data");
        app.data_dir = dir / "data";
        game = dir / "Games" / "Eve";
        fs::create_directories(game / "lib");
        ASSERT_TRUE(upsert_install_record(state, installed_records_path(app).value(), "eve", game.string(),
                                          "1.0", "pc")
                        .ok());
    }
    Result<GameOperationGuard> begin(std::string_view slug = "eve", std::string_view platform = "pc",
                                     bool skip_restore_check = false) {
        return begin_game_operation(app, busy, slug, platform, skip_restore_check);
    }

    test::TempDir temp{"vmq-guard"};
    fs::path dir = temp.path();
    fs::path game;
    App app;
    AppState state;
    BusyGames busy = std::make_shared<Guarded<std::set<std::string>>>();
};

TEST_F(GameGuardTest, OneOperationPerGameAndPlatform) {
    Result<GameOperationGuard> first = begin();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(busy->value.count("eve|pc"), 1u);
    EXPECT_EQ(begin().error(), game_busy_text);
    // Another platform, or another game, is another key.
    EXPECT_TRUE(begin("eve", "mac").ok());
    EXPECT_TRUE(begin("ada", "pc").ok());
    // A refusal leaves nothing behind, and so does the end of a guard.
    EXPECT_EQ(busy->value.size(), 1u);
}

TEST_F(GameGuardTest, GuardEndsOnTheThreadThatOwnsIt) {
    Result<GameOperationGuard> guard = begin();
    ASSERT_TRUE(guard.ok());
    std::thread([owned = std::move(guard.value())] {}).join();
    EXPECT_TRUE(busy->value.empty());
    EXPECT_TRUE(begin().ok());
}

TEST_F(GameGuardTest, AnotherLauncherProcessHoldingTheGameCountsAsBusy) {
    // A second busy set stands for a second process: only the file lock links them.
    BusyGames other = std::make_shared<Guarded<std::set<std::string>>>();
    Result<GameOperationGuard> held = begin_game_operation(app, other, "eve", "pc", false);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(begin().error(), game_busy_text);
    EXPECT_TRUE(busy->value.empty());
    { GameOperationGuard released = std::move(held.value()); }
    EXPECT_TRUE(begin().ok());
}

TEST_F(GameGuardTest, PendingRestoreRefusesAllButRecovery) {
    const fs::path store = backup_key_dir(app, "eve", "pc").value();
    ASSERT_TRUE(write_journal(journal_folder(store), Journal{"1", {}, false}).ok());
    EXPECT_EQ(begin().error(), restore_pending_text);
    EXPECT_TRUE(begin("eve", "pc", true).ok());
    // Also for a game that is not installed.
    const fs::path other_store = backup_key_dir(app, "ada", "pc").value();
    ASSERT_TRUE(write_journal(journal_folder(other_store), Journal{"1", {}, false}).ok());
    EXPECT_EQ(begin("ada").error(), restore_pending_text);
}

// The refusal names what holds the folder, so the user knows what to close.
std::string running_text(const std::string& processes) {
    return std::string(game_running_text) + " Still running in the game's folder: " + processes + ".";
}

TEST_F(GameGuardTest, ProcessRunningFromTheFolderRefusesNamingIt) {
    fs::copy_file("/bin/sleep", game / "lib" / "helper");
    struct Row {
        const char* what;
        fs::path program;
        fs::path cwd;
        std::string name;
    };
    const Row rows[] = {
        // A helper binary of the game, as a launch script would start it.
        {"program in the folder", game / "lib" / "helper", dir, "helper"},
        // A system program working in the game's folder: an engine installed
        // elsewhere, or a terminal left open there.
        {"working folder in the folder", "/bin/sleep", game / "lib", "sleep"},
    };
    for (const Row& row : rows) {
        Sleeper process(row.program, row.cwd);
        EXPECT_EQ(begin().error(),
                  running_text(row.name + " (process " + std::to_string(process.pid()) + ")"))
            << row.what;
        EXPECT_TRUE(busy->value.empty());
    }
    EXPECT_TRUE(begin().ok());
}

TEST_F(GameGuardTest, EveryProcessHoldingTheFolderIsNamed) {
    fs::copy_file("/bin/sleep", game / "lib" / "helper");
    Sleeper first(game / "lib" / "helper", dir);
    Sleeper second("/bin/sleep", game);
    const std::string named = [&] {
        std::string a = "helper (process " + std::to_string(first.pid()) + ")";
        std::string b = "sleep (process " + std::to_string(second.pid()) + ")";
        return first.pid() < second.pid() ? a + ", " + b : b + ", " + a;
    }();
    EXPECT_EQ(begin().error(), running_text(named));
}

// The busy test comes first: a game busy in this launcher is refused as busy, not
// as running, so its own launched copy never costs a scan.
TEST_F(GameGuardTest, BusyGameIsRefusedBeforeTheRunningCheck) {
    Result<GameOperationGuard> held = begin();
    ASSERT_TRUE(held.ok()) << held.error();
    fs::copy_file("/bin/sleep", game / "lib" / "helper");
    Sleeper helper(game / "lib" / "helper", dir);
    EXPECT_EQ(begin().error(), game_busy_text);
}

// A folder recorded through a link is compared by where it leads.
TEST_F(GameGuardTest, FolderRecordedThroughALinkIsCheckedWhereItLeads) {
    const fs::path link = dir / "EveLink";
    fs::create_directory_symlink(game, link);
    ASSERT_TRUE(
        upsert_install_record(state, installed_records_path(app).value(), "eve", link.string(), "1.0", "pc")
            .ok());
    fs::copy_file("/bin/sleep", game / "lib" / "helper");
    Sleeper helper(game / "lib" / "helper", dir);
    EXPECT_EQ(begin().error(), running_text("helper (process " + std::to_string(helper.pid()) + ")"));
}

TEST_F(GameGuardTest, SiblingFolderWithTheSamePrefixDoesNotCount) {
    const fs::path sibling = dir / "Games" / "Eve2";
    fs::create_directories(sibling);
    fs::copy_file("/bin/sleep", sibling / "game");
    Sleeper other(sibling / "game", sibling);
    EXPECT_TRUE(begin().ok());
}

TEST_F(GameGuardTest, GameWithoutFolderOrRecordIsAdmittedWithoutCheck) {
    fs::remove_all(game);
    EXPECT_TRUE(begin().ok());
    EXPECT_TRUE(begin("not-installed").ok());
}

} // namespace
} // namespace vmq
