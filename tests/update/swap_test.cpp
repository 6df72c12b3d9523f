// What a self-update cut short leaves beside the launcher's folder is swept at the
// next start, without the network, never through a link and never while an update
// is being installed.

#include "core/app_state.h"
#include "support/test_files.h"
#include "update/install_location.h"
#include "update/swap.h"
#include "update/update_commands.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

fs::path beside(const fs::path& folder, std::string_view suffix) {
    fs::path named = folder;
    named += suffix;
    return named;
}

TEST(SwapLeftovers, TheOldTreeTheStagedTreeAndTheDownloadGo) {
    const test::TempDir temp("vmq-swap");
    const fs::path launcher = temp.path() / "velmora";
    write_file(launcher / "velmora-launcher", "new");
    // Cut short after the exchange: the old tree under the staging name.
    write_file(beside(launcher, kUpdateStagingSuffix) / "velmora-launcher", "old");
    write_file(beside(launcher, kUpdateStagingSuffix) / "lib" / "old.so", "old");
    // Cut short between the two renames of a file system without an exchange.
    write_file(beside(launcher, kUpdateAsideSuffix) / "velmora-launcher", "older");
    write_file(beside(launcher, kUpdateDownloadSuffix), "half a package");
    write_file(temp.path() / "other" / "keep.txt", "keep me");
    sweep_update_leftovers(launcher);
    EXPECT_FALSE(fs::exists(beside(launcher, kUpdateStagingSuffix)));
    EXPECT_FALSE(fs::exists(beside(launcher, kUpdateAsideSuffix)));
    EXPECT_FALSE(fs::exists(beside(launcher, kUpdateDownloadSuffix)));
    EXPECT_EQ(read_file(launcher / "velmora-launcher"), "new");
    EXPECT_EQ(read_file(temp.path() / "other" / "keep.txt"), "keep me");
    // A trailing separator names the same folder.
    write_file(beside(launcher, kUpdateStagingSuffix) / "x", "old");
    sweep_update_leftovers(launcher.string() + "/");
    EXPECT_FALSE(fs::exists(beside(launcher, kUpdateStagingSuffix)));
}

TEST(SwapLeftovers, ALinkGoesAloneAndNothingGoesWithoutTheLauncher) {
    const test::TempDir temp("vmq-swap");
    const fs::path launcher = temp.path() / "velmora";
    write_file(temp.path() / "Documents" / "notes.txt", "keep me");
    fs::create_directories(launcher);
    fs::create_directory_symlink(temp.path() / "Documents", beside(launcher, kUpdateStagingSuffix));
    sweep_update_leftovers(launcher);
    EXPECT_FALSE(fs::exists(fs::symlink_status(beside(launcher, kUpdateStagingSuffix))));
    EXPECT_EQ(read_file(temp.path() / "Documents" / "notes.txt"), "keep me");
    // Without the launcher's own folder the tree moved aside is the only copy left.
    const fs::path gone = temp.path() / "gone";
    write_file(beside(gone, kUpdateAsideSuffix) / "velmora-launcher", "the only copy");
    sweep_update_leftovers(gone);
    EXPECT_EQ(read_file(beside(gone, kUpdateAsideSuffix) / "velmora-launcher"), "the only copy");
}

// At start, beside the running program's own folder, unless an update holds it.
TEST(SwapLeftovers, TheStartSweepWaitsForNoUpdate) {
    const Result<fs::path> exe = running_executable();
    ASSERT_TRUE(exe.ok());
    const fs::path leftover = beside(exe->parent_path(), kUpdateStagingSuffix);
    write_file(leftover / "velmora-launcher", "old");
    AppState state;
    {
        std::lock_guard updating(state.update_install);
        sweep_self_update_leftovers(state);
        EXPECT_TRUE(fs::exists(leftover));
    }
    sweep_self_update_leftovers(state);
    EXPECT_FALSE(fs::exists(leftover));
    fs::remove_all(leftover);
}

} // namespace
} // namespace vmq
