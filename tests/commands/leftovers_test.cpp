// What an operation cut short leaves is finished by the next command that fits,
// offline: the discard after a first install killed at its record's first rename,
// the lists the pages read at start after an uninstall cut short (also one killed
// at each of its removal calls, and one followed by a new install into the same
// folder), and the scan, which passes over a folder whose markers a site wrote.

#include "common/sha256.h"
#include "engine/delivered_files.h"
#include "engine/install_records.h"
#include "engine/install_removal.h"
#include "engine/markers.h"
#include "fake_site/game_files.h"
#include "fake_site/site_routes.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::FixtureFile;
using test::FixtureGame;
using test::read_file;
using test::write_file;

const std::string runner_binary = std::string(VMQ_BINARY_DIR) + "/tools/vmq-run/vmq-run";
const char kGame[] = R"({"slug":"moonlit-letters","platform":"pc"})";

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out[fs::relative(it->path(), folder).string()] = it->is_regular_file() ? read_file(it->path()) : "/";
    return out;
}

class Leftovers : public ::testing::Test {
  protected:
    void SetUp() override {
        h.state().token.value = test::kValidToken;
        FixtureGame game;
        game.files = {{"game/script.rpy", "label start:\n", {}, {}},
                      {"game/images.rpa", test::random_bytes(50000, 1), {}, {}},
                      {"Moonlit.sh", "#!/bin/sh\n", {}, {}}};
        store_->publish(game);
    }
    void TearDown() override { site_.release(); }

    std::string install() {
        return h.answer("install_game",
                        R"({"slug":"moonlit-letters","platform":"pc","installDir":)" + quoted(folder_) + "}");
    }
    std::string discard() { return h.answer("discard_partial", R"({"installDir":)" + quoted(folder_) + "}"); }
    std::vector<InstallRecord> records() const { return read_install_records(data_ / "installed.json"); }

    test::FakeSite site_;
    std::shared_ptr<test::GameStore> store_ = test::add_game_routes(site_);
    std::shared_ptr<test::SiteStore> site_data_ = test::add_site_routes(site_);
    test::TempDir root_{"vmq-leftovers"};
    fs::path data_ = root_.path() / "data";
    fs::path games_ = root_.path() / "Games";
    fs::path folder_ = games_ / "moonlit-letters" / "pc";
    test::AppHarness h{{.site_origin = site_.origin(), .data_dir = data_}};
};

// Killed before its record's first rename, a first install leaves the record's
// temporary file (flushed whole) and the folders it made: the discard takes them
// all, also after another attempt that failed in the same folder.
TEST_F(Leftovers, FirstRecordCutAtItsRenameIsDiscarded) {
    for (bool retried : {false, true}) {
        fs::create_directories(folder_);
        ASSERT_TRUE(write_delivered_files(folder_, {{"game/script.rpy", "game/images.rpa"}, 3}).ok());
        fs::path temporary = folder_ / kDeliveredRecord;
        temporary += ".tmp";
        fs::rename(folder_ / kDeliveredRecord, temporary);
        if (retried) {
            site_.set_fault("POST", test::api_path("/bundle"), {.status = 500});
            site_.set_fault("GET", "/files/*", {.status = 500});
            EXPECT_TRUE(install().starts_with("err ")) << "the attempt must fail";
            site_.clear_faults();
        }
        EXPECT_EQ(discard(), "ok null") << retried;
        EXPECT_FALSE(fs::exists(games_))
            << "left: " << (fs::exists(games_) ? tree(games_).begin()->first : "");
    }
}

// An uninstall cut short after its folder moved aside, then a new install into the
// same folder: the old copy goes at the next start, the new install stays.
TEST_F(Leftovers, OldCopyBesideANewInstallGoesAtTheNextStart) {
    for (const char* listing : {"installed_records", "scan_installs"}) {
        ASSERT_EQ(install(), R"(ok "1.0")");
        const fs::path aside = removal_folder(folder_);
        fs::rename(folder_, aside);
        write_file(aside / "game/saves/old.save", "the old copy's");
        ASSERT_EQ(install(), R"(ok "1.0")");
        const auto installed = tree(folder_);
        ASSERT_TRUE(fs::exists(aside));
        const std::string answer = std::string(listing) == "scan_installs"
                                       ? h.answer(listing, R"({"root":)" + quoted(games_) + "}")
                                       : h.answer(listing);
        EXPECT_TRUE(answer.starts_with("ok [{")) << answer;
        EXPECT_FALSE(fs::exists(aside)) << listing;
        EXPECT_EQ(tree(folder_), installed) << listing;
        ASSERT_EQ(h.answer("uninstall_game", kGame), "ok null");
        EXPECT_FALSE(fs::exists(games_ / "moonlit-letters"));
    }
}

// A scan passes over a folder whose record of delivered files lists the
// launcher's own names: a site wrote them through an earlier launcher, and the
// game marker there may be the site's.
TEST_F(Leftovers, ScanPassesOverMarkersASiteWrote) {
    const fs::path planted = games_ / "planted";
    fs::create_directories(planted);
    ASSERT_TRUE(write_game_marker(planted, "moonlit-letters", "1.0", "pc", {}).ok());
    write_file(planted / "Moonlit.sh", "#!/bin/sh\n");
    ASSERT_TRUE(write_delivered_files(planted, {{".vmq-game.json", "Moonlit.sh"}, 0}).ok());
    EXPECT_EQ(h.answer("scan_installs", R"({"root":)" + quoted(games_) + "}"), "ok []");
    ASSERT_TRUE(write_delivered_files(planted, {{"Moonlit.sh"}, 0}).ok());
    EXPECT_TRUE(h.answer("scan_installs", R"({"root":)" + quoted(games_) + "}").starts_with("ok [{"));
}

// A removal note is followed only for a folder recorded as the game's install: a
// note planted for any other folder (here, the user's Documents/pc, with an aside
// folder and an empty "<slug>" folder above it) goes without touching a file.
TEST_F(Leftovers, RemovalNoteOfAFolderNotRecordedIsDropped) {
    const fs::path documents = root_.path() / "moonlit-letters" / "pc";
    write_file(root_.path() / "moonlit-letters" / ".pc.vmq-removing" / "thesis.txt", "mine");
    fs::create_directories(documents.parent_path());
    const std::string note = std::string(R"({"slug":"moonlit-letters","installPath":)") + quoted(documents) +
                             R"(,"version":"1.0","platform":"pc"})";
    fs::create_directories(data_ / "removals");
    write_file(data_ / "removals" / (sha256_hex("moonlit-letters\npc").substr(0, 32) + ".json"), note);
    EXPECT_EQ(h.answer("installed_records"), "ok []");
    EXPECT_EQ(read_file(root_.path() / "moonlit-letters" / ".pc.vmq-removing" / "thesis.txt"), "mine");
    EXPECT_TRUE(fs::is_empty(data_ / "removals"));
}

bool strace_works() {
    return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The uninstall killed at each of its renames and removals in turn; then the
// pages' list at start. The game is listed over its whole folder, or not at all
// and then nothing of it is left: no folder of it, no aside folder, no note.
TEST_F(Leftovers, UninstallKilledAtEachStepLeavesNothingAfterTheNextStart) {
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here";
    ASSERT_EQ(install(), R"(ok "1.0")");
    const fs::path baseline = root_.path() / "baseline";
    copy_tree(data_, baseline / "data");
    copy_tree(games_, baseline / "Games");
    const auto whole = tree(folder_);
    int kills = 0;
    for (const std::string call : {"rename", "unlink", "unlinkat", "rmdir"}) {
        for (int n = 1; n < 100; ++n) {
            copy_tree(baseline / "data", data_);
            copy_tree(baseline / "Games", games_);
            const std::string command = "strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                                        ":signal=SIGKILL:when=" + std::to_string(n) + " " + runner_binary +
                                        " --data-dir " + quoted(data_) + " --token x uninstall_game '" +
                                        kGame + "' >/dev/null 2>&1";
            const int status = std::system(command.c_str());
            const bool killed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            kills += killed ? 1 : 0;
            const std::string at = call + " " + std::to_string(n);
            const std::string listed = h.answer("installed_records");
            if (listed != "ok []") {
                EXPECT_TRUE(killed) << at;
                EXPECT_EQ(tree(folder_), whole) << at;
                EXPECT_FALSE(fs::exists(fs::symlink_status(removal_folder(folder_)))) << at;
            } else {
                EXPECT_TRUE(fs::is_empty(games_)) << at << ": left " << tree(games_).begin()->first;
            }
            std::error_code none;
            for (const auto& note : fs::directory_iterator(data_ / "removals", none))
                EXPECT_FALSE(note.path().extension() == ".json") << at << ": " << note.path();
            if (!killed)
                break;
        }
    }
    EXPECT_GE(kills, 8);
}

} // namespace
} // namespace vmq
