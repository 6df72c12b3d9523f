// Names as long as the file system allows (255 bytes) through every command that
// makes names from them: game files installed, updated by a patch and by a
// download, discarded half-installed, and an install folder of that length
// installed into, updated and uninstalled. The launcher's staging and aside names
// always fit beside them.

#include "common/sha256.h"
#include "engine/install_removal.h"
#include "engine/markers.h"
#include "fake_site/game_files.h"
#include "fake_site/site_routes.h"
#include "support/app_harness.h"
#include "support/fixture_tools.h"
#include "support/test_files.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::fixture_game;
using test::FixtureDelta;
using test::FixtureFile;
using test::FixtureGame;
using test::make_patch;
using test::make_zip;
using test::read_file;
using test::write_file;

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// Every entry under the folder (relative), folders included.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(fs::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// 255 bytes: the longest a name may be.
const std::string kLongest = std::string(250, 'l') + ".rpyc";
const std::string kLong251 = std::string(247, 'm') + ".rpy";
const std::string kLong253 = std::string(249, 'n') + ".txt";

class LongNames : public ::testing::Test {
  protected:
    void SetUp() override {
        h.state().token.value = test::kValidToken;
        fs::create_directories(scratch_);
    }
    void TearDown() override { site_.release(); }

    std::string install_into(const fs::path& folder) {
        return h.answer("install_game",
                        R"({"slug":"moonlit-letters","platform":"pc","installDir":)" + quoted(folder) + "}");
    }

    void expect_files(const fs::path& folder, const std::vector<FixtureFile>& files) {
        for (const FixtureFile& f : files)
            EXPECT_EQ(test::read_file_if_exists(folder / f.path), f.bytes) << f.path.size();
        // Nothing staged is left: only the game's files and the launcher's markers.
        for (const std::string& entry : entries(folder)) {
            const bool game_file = std::any_of(files.begin(), files.end(), [&](const FixtureFile& f) {
                return f.path == entry || f.path.starts_with(entry + "/");
            });
            EXPECT_TRUE(game_file || entry == kInstalledMarker || entry == kGameMarker ||
                        entry == kDeliveredRecord)
                << "left: " << entry;
        }
    }

    test::FakeSite site_;
    std::shared_ptr<test::GameStore> store_ = test::add_game_routes(site_);
    std::shared_ptr<test::SiteStore> site_data_ = test::add_site_routes(site_);
    test::TempDir root_{"vmq-long-names"};
    fs::path scratch_ = root_.path() / "scratch";
    test::AppHarness h{{.site_origin = site_.origin(), .data_dir = root_.path() / "data"}};
};

// A 255-byte install folder holding 251- to 255-byte files: installed by the
// bundle, updated by a patch and by a download, uninstalled; every step answers
// and leaves nothing of the launcher's behind.
TEST_F(LongNames, InstallUpdateAndUninstallAtTheLimit) {
    const fs::path folder = root_.path() / "Games" / std::string(255, 'F');
    const std::string old_longest = test::random_bytes(60000, 1);
    std::vector<FixtureFile> files = {
        {kLongest, old_longest, {}, {}},
        {"game/" + kLong251, "label start:\n    return\n", {}, {}},
        {"game/" + kLong253, "one", {}, {}},
        {"Moonlit.sh", "#!/bin/sh\n", {}, {}},
    };
    store_->publish(fixture_game(files, "1.0"));
    ASSERT_EQ(install_into(folder), R"(ok "1.0")");
    expect_files(folder, files);

    // 2.0: the longest name by a patch, the others by downloads.
    const std::string new_longest = old_longest.substr(0, 50000) + test::random_bytes(10000, 2);
    files[0].bytes = new_longest;
    files[0].deltas = {
        {sha256_hex(old_longest), "patches/longest.zst", make_patch(scratch_, old_longest, new_longest)}};
    files[1].bytes = "label start:\n    \"2.0\"\n";
    files[2].bytes = "two";
    store_->publish(fixture_game(files, "2.0"));
    ASSERT_EQ(install_into(folder), R"(ok "2.0")");
    expect_files(folder, files);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/patches/longest.zst").size(), 1u);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/" + kLongest).size(), 0u);

    // 3.0 by downloads alone, the longest one resumed from what an earlier attempt
    // left in the staging folder, under a name of fixed length.
    files[0].bytes = test::random_bytes(70000, 3);
    files[0].deltas.clear();
    store_->publish(fixture_game(files, "3.0"));
    write_file(staging_folder_path(folder) / StagingFolder::download_name(kLongest),
               files[0].bytes.substr(0, 1000));
    site_.clear_requests();
    ASSERT_EQ(install_into(folder), R"(ok "3.0")");
    expect_files(folder, files);
    const auto fetched = site_.requests_to("/files/moonlit-letters/pc/" + kLongest);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].header("range"), "bytes=1000-");

    EXPECT_EQ(h.answer("uninstall_game", R"({"slug":"moonlit-letters","platform":"pc"})"), "ok null");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(removal_folder(folder)));
    EXPECT_EQ(h.answer("installed_records"), "ok []");
    EXPECT_TRUE(fs::is_empty(root_.path() / "Games"));
}

// An install of such files that stops half way is discarded whole, the folders it
// made with it.
TEST_F(LongNames, HalfInstalledLongNamesAreDiscarded) {
    const fs::path folder = root_.path() / "Games" / "moonlit-letters" / "pc";
    const std::vector<FixtureFile> files = {
        {kLongest, test::random_bytes(60000, 4), {}, {}},
        {"game/" + kLong251, "label start:\n", {}, {}},
    };
    store_->publish(fixture_game(files, "1.0"));
    site_.set_fault("POST", test::api_path("/bundle"), {.status = 500});
    site_.set_fault("GET", "/files/moonlit-letters/pc/" + kLongest, {.truncate = 3000});
    EXPECT_TRUE(install_into(folder).starts_with("err ")) << "the install must stop half way";
    site_.clear_faults();
    EXPECT_EQ(h.answer("discard_partial", R"({"installDir":)" + quoted(folder) + "}"), "ok null");
    for (const std::string& entry : entries(root_.path() / "Games"))
        ADD_FAILURE() << "left: " << entry;
    EXPECT_FALSE(fs::exists(root_.path() / "Games"));
}

// The single-file and archive distributions stage their one download too.
TEST_F(LongNames, SingleFileAndArchiveAtTheLimit) {
    const fs::path folder = root_.path() / "Games" / std::string(255, 'S');
    const std::string bytes = test::random_bytes(50000, 5);
    store_->publish(fixture_game({{kLongest, bytes, {}, {}}}, "1.0", "file"));
    ASSERT_EQ(install_into(folder), R"(ok "1.0")");
    EXPECT_EQ(read_file(folder / kLongest), bytes);
    expect_files(folder, {{kLongest, bytes, {}, {}}});
    EXPECT_EQ(h.answer("uninstall_game", R"({"slug":"moonlit-letters","platform":"pc"})"), "ok null");
    EXPECT_FALSE(fs::exists(folder));

    const std::string zip = make_zip(scratch_, {{"game/" + kLong251, "label start:"}});
    const std::string archive_name = std::string(251, 'z') + ".zip";
    store_->publish(fixture_game({{archive_name, zip, {}, {}}}, "1.0", "archive"));
    ASSERT_EQ(install_into(folder), R"(ok "1.0")");
    EXPECT_EQ(read_file(folder / "game" / kLong251), "label start:");
    EXPECT_FALSE(fs::exists(folder / archive_name));
    EXPECT_EQ(h.answer("uninstall_game", R"({"slug":"moonlit-letters","platform":"pc"})"), "ok null");
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
} // namespace vmq
