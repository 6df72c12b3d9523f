// The unfinished-update mark (".vmq-updating.json") is on disk only over a real
// mix: just before the first change to a file of a folder that holds an installed
// version, by whichever writer makes it, and never for a run that fails or pauses
// before that, nor for a first install into an empty folder. A mark that cannot be
// written stops the change it announces, which is how these tests see that each
// writer asks for it before its change and not after.

#include "common/sha256.h"
#include "core/app.h"
#include "engine/install_pipeline.h"
#include "engine/markers.h"
#include "engine/progress.h"
#include "engine/unfinished_update.h"
#include "fake_site/fake_site.h"
#include "fake_site/game_files.h"
#include "recording_events.h"
#include "support/fixture_tools.h"
#include "support/test_files.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using vmq::test::fixture_game;
using vmq::test::FixtureFile;
using vmq::test::FixtureGame;
using vmq::test::make_patch;
using vmq::test::make_zip;
using vmq::test::random_bytes;
using vmq::test::write_file;

namespace {

// Every file below `folder` with the SHA-256 of its bytes, the launcher's own files aside.
std::map<std::string, std::string> game_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_regular_file() && !relative.starts_with(".vmq-"))
            files[relative] = vmq::sha256_hex(vmq::test::read_file(entry.path()));
    }
    return files;
}

// The files of `folder` are `before`, but for part files left for a later resume
// and a downloaded archive that was not extracted.
void expect_unchanged(const fs::path& folder, const std::map<std::string, std::string>& before,
                      const std::string& name) {
    auto after = game_files(folder);
    std::erase_if(after, [&](const auto& file) {
        return !before.contains(file.first) && (file.first.ends_with(".part") || file.first == "game.zip");
    });
    EXPECT_EQ(after, before) << name;
}

class UnfinishedUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "scratch");
        app_.site_origin = site_.origin();
        app_.events = &events_;
    }
    void TearDown() override { site_.release(); }

    vmq::Result<std::string> install(const FixtureGame& g) {
        store_->publish(g);
        vmq::InstallEmitter emitter{&app_, g.slug, g.platform};
        auto tracker = vmq::start_transfer_attempt([](const vmq::TransferProgress&) {});
        return vmq::install_or_update(emitter, "token-valid", g.slug, g.platform, folder_, cancel_, *tracker);
    }

    // A folder in which the mark cannot be written: its temporary name is a folder.
    void block_the_mark() { fs::create_directories(folder_ / (std::string(vmq::kUpdatingRecord) + ".tmp")); }
    bool marked() const { return fs::exists(folder_ / vmq::kUpdatingRecord); }

    vmq::test::FakeSite site_;
    std::shared_ptr<vmq::test::GameStore> store_ = vmq::test::add_game_routes(site_);
    vmq::testing::RecordingEventSink events_;
    vmq::App app_;
    std::atomic<bool> cancel_{false};
    vmq::test::TempDir temp_{"vmq-unfinished-update"};
    fs::path root_ = temp_.path();
    fs::path folder_ = root_ / "game";
};

const std::vector<FixtureFile> kOld = {
    {"game/script.rpy", "label start:\n    \"old\"\n", {}, {}},
    {"game/images.rpa", random_bytes(100000, 1), {}, {}},
    {"game/dropped.rpy", "label dropped:\n", {}, {}},
};

// A new upload of the game: script changed, images kept, one file dropped, one added.
std::vector<FixtureFile> new_upload() {
    return {{"game/script.rpy", "label start:\n    \"new\"\n", {}, {}},
            kOld[1],
            {"game/added.rpa", random_bytes(5000, 2), {}, {}}};
}

// A first install, by bundle or file by file, never writes a mark: the folder held
// nothing to mix.
TEST_F(UnfinishedUpdateTest, FirstInstallIntoAnEmptyFolderWritesNoMark) {
    for (const bool by_bundle : {true, false}) {
        fs::remove_all(folder_);
        block_the_mark();
        if (!by_bundle)
            site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
        auto r = install(fixture_game(kOld, "1.0"));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(marked());
        site_.clear_faults();
    }
}

// An update that fails before it changes a file, however it fails, leaves no mark
// and the old files as they were.
TEST_F(UnfinishedUpdateTest, UpdateThatChangesNoFileWritesNoMark) {
    ASSERT_TRUE(install(fixture_game(kOld, "1.0")).ok());
    const auto before = game_files(folder_);
    std::vector<FixtureFile> files = new_upload();
    files[0].deltas = {{vmq::sha256_hex(kOld[0].bytes), "patches/script.zst",
                        make_patch(root_ / "scratch", kOld[0].bytes, files[0].bytes)}};
    const struct {
        const char* name;
        std::string method, path;
        vmq::test::Fault fault;
    } cases[] = {
        {"signing refused 500", "POST", vmq::test::api_path("/sign"), {.status = 500}},
        {"signing refused 503", "POST", vmq::test::api_path("/sign"), {.status = 503}},
        {"signing refused 403", "POST", vmq::test::api_path("/sign"), {.status = 403}},
        {"every download fails", "GET", "/files/*", {.status = 503}},
        {"every download is cut short", "GET", "/files/*", {.truncate = 5}},
    };
    for (const auto& c : cases) {
        site_.set_fault(c.method, c.path, c.fault);
        auto r = install(fixture_game(files, "2.0"));
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_FALSE(marked()) << c.name;
        expect_unchanged(folder_, before, c.name);
        site_.clear_faults();
    }
}

// A cancelled (paused) update that had not changed a file leaves no mark.
TEST_F(UnfinishedUpdateTest, PausedUpdateWritesNoMark) {
    ASSERT_TRUE(install(fixture_game(kOld, "1.0")).ok());
    site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 10});
    std::thread pause([&] {
        ASSERT_TRUE(site_.wait_held(1));
        cancel_ = true;
    });
    auto r = install(fixture_game(new_upload(), "2.0"));
    pause.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_FALSE(marked());
    EXPECT_EQ(vmq::test::read_file(folder_ / "game/script.rpy"), kOld[0].bytes);
}

// Each writer asks for the mark before its first change: with a mark that cannot
// be written, the run fails and every file of the installed version is as it was.
// That holds for a new version, a new upload under the same version text, a folder
// whose game marker is gone, and each distribution.
TEST_F(UnfinishedUpdateTest, EveryFirstChangeWaitsForTheMark) {
    std::vector<FixtureFile> patched = new_upload();
    patched[0].deltas = {{vmq::sha256_hex(kOld[0].bytes), "patches/script.zst",
                          make_patch(root_ / "scratch", kOld[0].bytes, patched[0].bytes)}};
    // Only the dropped file differs: the one change is the removal of a stale file.
    const std::vector<FixtureFile> dropped = {kOld[0], kOld[1]};
    const std::string zip_old = make_zip(root_ / "scratch", {{"game/script.rpy", kOld[0].bytes}});
    const std::string zip_new =
        make_zip(root_ / "scratch", {{"game/script.rpy", "label start:\n    \"zip\"\n"}});
    const struct {
        const char* name;
        FixtureGame installed, update;
        bool drop_game_marker = false;
        bool drop_game_files = false;
    } cases[] = {
        {"a new version by download", fixture_game(kOld, "1.0"), fixture_game(new_upload(), "2.0")},
        {"a new version by patch", fixture_game(kOld, "1.0"), fixture_game(patched, "2.0")},
        {"a new upload under the same version", fixture_game(kOld, "1.0"), fixture_game(new_upload(), "1.0")},
        {"a folder whose game marker is gone", fixture_game(kOld, "1.0"), fixture_game(new_upload(), "2.0"),
         true},
        {"a stale file removed", fixture_game(kOld, "1.0"), fixture_game(dropped, "1.0")},
        {"a bundle over a marked folder whose files are gone", fixture_game(kOld, "1.0"),
         fixture_game(new_upload(), "2.0"), false, true},
        {"an archive", fixture_game({{"game.zip", zip_old, {}, {}}}, "1.0", "archive"),
         fixture_game({{"game.zip", zip_new, {}, {}}}, "2.0", "archive")},
        {"a single file", fixture_game({{"Game.AppImage", "old program", {}, {}}}, "1.0", "file"),
         fixture_game({{"Game.AppImage", "new program", {}, {}}}, "2.0", "file")},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder_);
        ASSERT_TRUE(install(c.installed).ok()) << c.name;
        if (c.drop_game_marker)
            fs::remove(folder_ / vmq::kGameMarker);
        if (c.drop_game_files)
            fs::remove_all(folder_ / "game");
        const auto before = game_files(folder_);
        block_the_mark();
        auto r = install(c.update);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_FALSE(marked()) << c.name;
        expect_unchanged(folder_, before, c.name);

        // With the mark free, the same run completes and leaves no mark.
        fs::remove(folder_ / (std::string(vmq::kUpdatingRecord) + ".tmp"));
        auto again = install(c.update);
        EXPECT_TRUE(again.ok()) << c.name << ": " << again.error();
        EXPECT_FALSE(marked()) << c.name;
    }
}

// A run that changed a file and then failed leaves the mark with the version it
// set out to reach, whatever the version texts and markers say; the next run that
// completes removes it.
TEST_F(UnfinishedUpdateTest, ChangeThenFailureLeavesTheMarkUntilARunCompletes) {
    const struct {
        const char* name;
        std::string version;
        bool drop_game_marker = false;
    } cases[] = {
        {"a new version", "2.0"},
        {"a new upload under the same version", "1.0"},
        {"a folder whose game marker is gone", "2.0", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder_);
        ASSERT_TRUE(install(fixture_game(kOld, "1.0")).ok()) << c.name;
        if (c.drop_game_marker)
            fs::remove(folder_ / vmq::kGameMarker);
        // The script lands; the added file is refused once the script is in place.
        site_.set_fault("GET", "/files/moonlit-letters/pc/game/added.rpa",
                        {.status = 503, .delay = std::chrono::milliseconds(300)});
        auto r = install(fixture_game(new_upload(), c.version));
        ASSERT_FALSE(r.ok()) << c.name;
        ASSERT_EQ(vmq::test::read_file(folder_ / "game/script.rpy"), new_upload()[0].bytes) << c.name;
        EXPECT_EQ(vmq::unfinished_update(folder_), c.version) << c.name;
        site_.clear_faults();
        ASSERT_TRUE(install(fixture_game(new_upload(), c.version)).ok()) << c.name;
        EXPECT_EQ(vmq::unfinished_update(folder_), std::nullopt) << c.name;
    }
}

// What an unfinished update delivered beyond the installed version is a mix (Verify
// counts it against the folder); its part files are not files of any version.
TEST_F(UnfinishedUpdateTest, PartFilesAreNotDeliveredBeyondTheVersion) {
    ASSERT_TRUE(install(fixture_game(kOld, "1.0")).ok());
    // An update whose downloads were all cut short: part files, paths recorded.
    site_.set_fault("GET", "/files/*", {.truncate = 5});
    ASSERT_FALSE(install(fixture_game(new_upload(), "2.0")).ok());
    site_.clear_faults();
    // Which downloads of the batch open their part file before the first failure
    // stops the rest is a race: the added file's part is made sure of here.
    if (!fs::exists(folder_ / "game/added.rpa.part"))
        write_file(folder_ / "game/added.rpa.part", "added");
    const auto files = vmq::read_game_marker(folder_)->files;
    EXPECT_EQ(vmq::delivered_beyond(folder_, files), std::vector<std::string>{});
    write_file(folder_ / "game/added.rpa", "added");
    EXPECT_EQ(vmq::delivered_beyond(folder_, files), std::vector<std::string>{"game/added.rpa"});
}

} // namespace
