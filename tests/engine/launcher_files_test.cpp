// The launcher's own files stay the launcher's: no manifest entry, bundle record or
// zip member may write one of its names (before anything is written, with a text
// that names the path), a delivered record is taken only when the launcher wrote
// it in that folder, and nothing below an install folder is removed through a link
// that another program put in place of one of its folders.

#include "common/sha256.h"
#include "core/app.h"
#include "engine/bundle.h"
#include "engine/delivered_files.h"
#include "engine/install_folder.h"
#include "engine/install_pipeline.h"
#include "engine/install_removal.h"
#include "engine/markers.h"
#include "engine/partial_install.h"
#include "engine/progress.h"
#include "fake_site/fake_site.h"
#include "fake_site/game_files.h"
#include "recording_events.h"
#include "support/fixture_tools.h"
#include "support/test_files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::fixture_game;
using test::FixtureFile;
using test::FixtureGame;
using test::make_zip;
using test::read_file;
using test::read_file_if_exists;
using test::write_file;

// Every file under the folder with its bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file())
            out[fs::relative(it->path(), folder).string()] = read_file(it->path());
    }
    return out;
}

const std::vector<FixtureFile> kVersion1 = {
    {"game/script.rpy", "label start:\n    return\n", {}, {}},
    {"game/images.rpa", test::random_bytes(100000, 1), {}, {}},
    {"lib/helper.so", "helper 1", {}, {}},
    {"Moonlit.sh", "#!/bin/sh\n", {}, {}},
};

class LauncherFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.site_origin = site_.origin();
        app_.events = &events_;
    }
    void TearDown() override { site_.release(); }

    Result<std::string> install(const FixtureGame& g) {
        store_->publish(g);
        InstallEmitter emitter{&app_, g.slug, g.platform};
        auto tracker = start_transfer_attempt([](const TransferProgress&) {});
        return install_or_update(emitter, "token-valid", g.slug, g.platform, folder_, cancel_, *tracker);
    }

    test::FakeSite site_;
    std::shared_ptr<test::GameStore> store_ = test::add_game_routes(site_);
    testing::RecordingEventSink events_;
    App app_;
    std::atomic<bool> cancel_{false};
    test::TempDir temp_{"vmq-launcher-files"};
    fs::path root_ = temp_.path();
    fs::path folder_ = root_ / "Games" / "moonlit-letters" / "pc";
};

// --- the names

TEST(LauncherNames, EveryNameTheLauncherKeepsAndNoGameFile) {
    for (const char* name : {".vmq-installed.json", ".vmq-game.json", ".vmq-delivered.json",
                             ".vmq-updating.json", ".vmq-game.json.tmp", ".vmq-delivered.json.tmp",
                             ".vmq-0123abcd.part", ".pc.vmq-removing", ".vmq-0123abcd.vmq-removing"})
        EXPECT_TRUE(is_launcher_name(name)) << name;
    for (const char* name :
         {"images.rpa.part", "images.rpa.1.part", "script.rpy.delta.part", "vmq-game.json", ".vmq",
          "vmq-removing", "x.vmq-removing", ".x.vmq-removing.txt", "game", ".hidden"})
        EXPECT_FALSE(is_launcher_name(name)) << name;
    for (const char* path : {"game/.vmq-game.json", ".vmq-game.json/x", "a\\.vmq-installed.json",
                             "a//.vmq-game.json", "./.vmq-delivered.json", "saves/.pc.vmq-removing/old"})
        EXPECT_TRUE(names_launcher_file(path)) << path;
    for (const char* path : {"game/script.rpy", "game/images.rpa.part", "game/.vmq", "game/vmq-game.json"})
        EXPECT_FALSE(names_launcher_file(path)) << path;
    // The launcher records its short staging names as delivered; nothing else of its own.
    const std::string hex(32, 'a');
    for (const std::string& name :
         std::vector<std::string>{".vmq-" + hex + ".part", ".vmq-" + hex + ".3.part",
                                  ".vmq-" + hex + ".delta.part", ".vmq-" + hex + ".12.delta.part"}) {
        EXPECT_TRUE(is_short_staging_name(name)) << name;
        EXPECT_FALSE(names_launcher_record("game/" + name)) << name;
        EXPECT_TRUE(names_launcher_record(name + "/x")) << name;
    }
    for (const std::string& name : std::vector<std::string>{
             ".vmq-" + hex, ".vmq-" + hex + ".x.part", ".vmq-" + std::string(32, 'A') + ".part",
             ".vmq-" + hex + "..part", ".vmq-abc.part", ".vmq-game.json"})
        EXPECT_FALSE(is_short_staging_name(name)) << name;
    for (const char* path : {".vmq-game.json", "game/.vmq-installed.json.tmp", ".pc.vmq-removing/x"})
        EXPECT_TRUE(names_launcher_record(path)) << path;
}

// --- manifests

struct NamedEntry {
    const char* path;
    const char* distribution;
};

void PrintTo(const NamedEntry& row, std::ostream* out) {
    *out << row.distribution << ":" << row.path;
}

class ManifestNamingLauncherFile : public LauncherFilesTest,
                                   public ::testing::WithParamInterface<NamedEntry> {};

// Refused before the folder is even made, whatever the distribution: nothing of the
// install is written.
TEST_P(ManifestNamingLauncherFile, IsRefusedBeforeAnythingIsWritten) {
    std::vector<FixtureFile> files = {{GetParam().path, "{\"paths\":[],\"madeFolders\":3}", {}, {}}};
    files.insert(files.end(), kVersion1.begin(), kVersion1.end());
    Result<std::string> installed = install(fixture_game(files, "1.0", GetParam().distribution));
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("\"" + std::string(GetParam().path) + "\""), std::string::npos)
        << installed.error();
    EXPECT_NE(installed.error().find("the launcher keeps for its own files"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "Games"));
    EXPECT_TRUE(site_.requests_to(test::api_path("/bundle")).empty());
    EXPECT_TRUE(site_.requests_to(test::api_path("/sign")).empty());
}

const NamedEntry kNamedEntries[] = {
    {".vmq-delivered.json", "files"},       {".vmq-game.json", "files"},
    {".vmq-installed.json", "files"},       {".vmq-updating.json", "files"},
    {".vmq-game.json.tmp", "files"},        {".vmq-delivered.json.tmp", "files"},
    {"game/.vmq-game.json", "files"},       {".vmq-game.json/inner.txt", "files"},
    {"game\\.vmq-installed.json", "files"}, {"./.vmq-delivered.json", "files"},
    {".pc.vmq-removing/x.txt", "files"},    {".vmq-5e1f.part", "files"},
    {".vmq-game.json", "archive"},          {".vmq-delivered.json", "file"},
    {"bin/.vmq-updating.json", "file"},
};

INSTANTIATE_TEST_SUITE_P(EachName, ManifestNamingLauncherFile, ::testing::ValuesIn(kNamedEntries),
                         [](const auto& row) { return "row" + std::to_string(row.index); });

// The issue's own case: an update (and a repair of the same version) whose manifest
// lists the delivered record with chosen paths would have removed the player's
// saves and mods inside the game folder as stale files, and answered success.
TEST_F(LauncherFilesTest, ManifestCannotChooseWhatAnUpdateRemoves) {
    ASSERT_TRUE(install(fixture_game(kVersion1)).ok());
    write_file(folder_ / "game/saves/1-1-LT1.save", "my save");
    write_file(folder_ / "game/mods/mod.rpy", "my mod");
    const std::map<std::string, std::string> before = tree(folder_);
    const std::string planted =
        R"({"paths":["game/saves/1-1-LT1.save","game/mods/mod.rpy"],"madeFolders":0})";
    for (const char* version : {"2.0", "1.0"}) {
        std::vector<FixtureFile> files = kVersion1;
        files[0].bytes = std::string("label start:\n    \"") + version + "\"\n";
        files.push_back({".vmq-delivered.json", planted, {}, {}});
        Result<std::string> updated = install(fixture_game(files, version));
        ASSERT_FALSE(updated.ok()) << version;
        EXPECT_NE(updated.error().find("\".vmq-delivered.json\""), std::string::npos) << updated.error();
        EXPECT_EQ(tree(folder_), before) << version;
    }
    EXPECT_EQ(read_file(folder_ / "game/saves/1-1-LT1.save"), "my save");
    EXPECT_EQ(read_file(folder_ / "game/mods/mod.rpy"), "my mod");
}

// A game's own "<file>.part" is a game file like any other: it installs by the
// bundle and by downloads, and an update replaces it and its namesake.
TEST_F(LauncherFilesTest, AGamesOwnPartFileInstallsAndUpdates) {
    std::vector<FixtureFile> files = kVersion1;
    files.push_back({"game/images.rpa.part", "the game's own part file", {}, {}});
    files.push_back({"game/images.rpa.delta.part", "and its delta part", {}, {}});
    ASSERT_TRUE(install(fixture_game(files)).ok());
    for (const FixtureFile& f : files)
        EXPECT_EQ(read_file(folder_ / f.path), f.bytes) << f.path;
    files[1].bytes = test::random_bytes(100000, 2);
    files[4].bytes = "the game's own part file, 2.0";
    Result<std::string> updated = install(fixture_game(files, "2.0"));
    ASSERT_TRUE(updated.ok()) << updated.error();
    for (const FixtureFile& f : files)
        EXPECT_EQ(read_file(folder_ / f.path), f.bytes) << f.path;
    EXPECT_EQ(read_game_marker(folder_)->files.size(), files.size());
}

// --- bundle records

TEST_F(LauncherFilesTest, BundleRecordNamingALauncherFileIsRefusedUnwritten) {
    fs::create_directories(folder_);
    for (const char* path : {".vmq-game.json", "game/.vmq-delivered.json", ".vmq-updating.json"}) {
        const std::string content = R"({"slug":"x","version":"9","files":[]})";
        // As if a manifest had asked for it: the record is refused all the same.
        const std::vector<BundleRequest> requested = {{path, sha256_hex(content), content.size()}};
        BundleWriter writer(folder_, requested, 0, nullptr, {});
        const std::string stream = test::bundle_record(path, content) + std::string(4, '\0');
        Result<void> fed =
            writer.feed(std::span(reinterpret_cast<const unsigned char*>(stream.data()), stream.size()));
        ASSERT_FALSE(fed.ok()) << path;
        EXPECT_NE(fed.error().find(std::string("\"") + path + "\""), std::string::npos) << fed.error();
        EXPECT_FALSE(fs::exists(folder_ / path)) << path;
    }
}

// --- zip members

TEST_F(LauncherFilesTest, ArchiveHoldingALauncherFileIsRefusedUnextracted) {
    // The member, and the path it would be written to as the refusal names it.
    const std::pair<const char*, const char*> members[] = {{".vmq-game.json", ".vmq-game.json"},
                                                           {".vmq-installed.json", ".vmq-installed.json"},
                                                           {".vmq-delivered.json", ".vmq-delivered.json"},
                                                           {".vmq-updating.json", ".vmq-updating.json"},
                                                           {"./.vmq-delivered.json", ".vmq-delivered.json"},
                                                           {"game/.vmq-game.json", "game/.vmq-game.json"},
                                                           {".vmq-game.json/", ".vmq-game.json"},
                                                           {"moonlit.zip", "moonlit.zip"}};
    for (const auto& [member, named] : members) {
        fs::remove_all(root_ / "Games");
        const std::string zip =
            make_zip(root_ / "scratch", {{"game/script.rpy", "label start:\n"}, {member, ""}});
        Result<std::string> installed =
            install(fixture_game({{"moonlit.zip", zip, {}, {}}}, "1.0", "archive"));
        ASSERT_FALSE(installed.ok()) << member;
        EXPECT_NE(installed.error().find(std::string("\"") + named + "\""), std::string::npos)
            << installed.error();
        EXPECT_FALSE(fs::exists(folder_ / "game")) << member;
        EXPECT_FALSE(read_game_marker(folder_)) << member;
        // Given up on, it goes with the folders the install made.
        ASSERT_TRUE(discard_unfinished_install(folder_).ok());
        EXPECT_FALSE(fs::exists(root_ / "Games")) << member;
    }
}

// --- the delivered record

TEST_F(LauncherFilesTest, TheDeliveredRecordTravelsWithItsFolder) {
    fs::create_directories(folder_);
    ASSERT_TRUE(write_delivered_files(folder_, {{"game/a.txt"}, 2}).ok());
    ASSERT_TRUE(read_delivered_files(folder_));
    EXPECT_EQ(read_delivered_files(folder_)->made_folders, 2u);
    // Copied to another folder (a backup restored in place, a move to another
    // disk), it is still the launcher's record; so is one of an earlier launcher
    // that stamped the inode number of the folder it was written in.
    fs::create_directories(root_ / "copy");
    fs::copy_file(folder_ / kDeliveredRecord, root_ / "copy" / kDeliveredRecord);
    EXPECT_TRUE(read_delivered_files(root_ / "copy"));
    write_file(folder_ / kDeliveredRecord, R"({"paths":["game/a.txt"],"madeFolders":1,"folderInode":7})");
    ASSERT_TRUE(read_delivered_files(folder_));
    EXPECT_EQ(read_delivered_files(folder_)->paths, std::vector<std::string>{"game/a.txt"});
    // Written by a site through an earlier launcher, listing one of the
    // launcher's names: not taken.
    ASSERT_TRUE(write_delivered_files(folder_, {{"game/a.txt", ".vmq-game.json"}, 0}).ok());
    EXPECT_FALSE(read_delivered_files(folder_));
    EXPECT_TRUE(delivered_record_names_launcher_files(folder_));
    // The short staging names of earlier launchers are what they did record.
    const std::string staged = "game/.vmq-" + std::string(32, '0') + ".part";
    ASSERT_TRUE(write_delivered_files(folder_, {{"game/a.txt", staged}, 0}).ok());
    EXPECT_TRUE(read_delivered_files(folder_));
    EXPECT_FALSE(delivered_record_names_launcher_files(folder_));
}

// A discard by a record that lists a launcher name removes nothing: not the
// files it lists, not the folders above the install.
TEST_F(LauncherFilesTest, DiscardByAPlantedRecordRemovesNothing) {
    write_file(folder_ / "game/saves/1.save", "my save");
    write_file(folder_ / kDeliveredRecord,
               R"({"paths":["game/saves/1.save",".vmq-installed.json"],"madeFolders":9})");
    ASSERT_TRUE(discard_unfinished_install(folder_).ok());
    EXPECT_EQ(read_file(folder_ / "game/saves/1.save"), "my save");
    EXPECT_TRUE(fs::exists(folder_ / kDeliveredRecord));
}

// A first install into a folder that already holds the user's files fails before
// anything arrives; discarding it keeps every file that was there before.
TEST_F(LauncherFilesTest, DiscardKeepsWhatWasThereBeforeTheInstall) {
    write_file(folder_ / "notes.txt", "my notes");
    write_file(folder_ / "game/script.rpy", "my own script");
    std::vector<FixtureFile> files = kVersion1;
    files.push_back({"notes.txt", "the game's notes", {}, {}});
    site_.set_fault("POST", test::api_path("/sign"), {.status = 503});
    ASSERT_FALSE(install(fixture_game(files)).ok());
    ASSERT_TRUE(discard_unfinished_install(folder_).ok());
    EXPECT_EQ(read_file(folder_ / "notes.txt"), "my notes");
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), "my own script");
    EXPECT_FALSE(fs::exists(folder_ / kDeliveredRecord));
}

// A folder copied away and back (a restore from a backup) keeps its record: the
// next version still removes the file it drops.
TEST_F(LauncherFilesTest, ACopiedFolderStillLosesWhatTheNextVersionDrops) {
    std::vector<FixtureFile> files = kVersion1;
    files.push_back({"game/old.rpyc", "compiled 1.0", {}, {}});
    ASSERT_TRUE(install(fixture_game(files)).ok());
    fs::copy(folder_, root_ / "backup", fs::copy_options::recursive);
    fs::remove_all(folder_);
    fs::copy(root_ / "backup", folder_, fs::copy_options::recursive);
    Result<std::string> updated = install(fixture_game(kVersion1, "1.1"));
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_FALSE(fs::exists(folder_ / "game/old.rpyc"));
}

// --- links

// A local program replaces the game's "lib" with a link to the user's documents:
// a discard removes nothing of theirs.
TEST_F(LauncherFilesTest, DiscardFollowsNoLinkSwappedInForAFolder) {
    const fs::path documents = root_ / "Documents";
    write_file(documents / "notes.txt", "keep me");
    write_file(documents / "helper.so", "theirs");
    write_file(documents / "deep" / "helper.so", "theirs too");
    // An install cut short: its files in place, on the launcher's record.
    write_file(folder_ / "game/script.rpy", "label start:");
    write_file(folder_ / "lib/helper.so", "ours");
    write_file(folder_ / "lib/deep/helper.so", "ours");
    ASSERT_TRUE(
        write_delivered_files(
            folder_, {{"game/script.rpy", "lib/helper.so", "lib/notes.txt", "lib/deep/helper.so", "lib"}, 0})
            .ok());
    fs::remove_all(folder_ / "lib");
    fs::create_directory_symlink(documents, folder_ / "lib");
    ASSERT_TRUE(discard_unfinished_install(folder_).ok());
    EXPECT_EQ(read_file(documents / "notes.txt"), "keep me");
    EXPECT_EQ(read_file(documents / "helper.so"), "theirs");
    EXPECT_EQ(read_file(documents / "deep" / "helper.so"), "theirs too");
    EXPECT_FALSE(fs::exists(folder_ / "game"));
    EXPECT_FALSE(fs::exists(folder_ / kDeliveredRecord));
}

// The same link before an update that drops the file: the stale file's removal
// does not reach through it.
TEST_F(LauncherFilesTest, UpdateRemovesNoStaleFileThroughALink) {
    ASSERT_TRUE(install(fixture_game(kVersion1)).ok());
    const fs::path documents = root_ / "Documents";
    write_file(documents / "helper.so", "theirs");
    fs::remove_all(folder_ / "lib");
    fs::create_directory_symlink(documents, folder_ / "lib");
    std::vector<FixtureFile> files = {kVersion1[0], kVersion1[1], kVersion1[3]};
    Result<std::string> updated = install(fixture_game(files, "2.0"));
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(read_file(documents / "helper.so"), "theirs");
}

// What another program may put in the install folder before an update: a link
// to the user's file, or a FIFO, at a name the launcher stages under (its own, or
// the one an earlier launcher used) or writes a marker through.
enum class Plant { link, fifo };

struct PlantRow {
    const char* name;
    Plant plant;
    // Where, below the install folder; empty: the new version's staging name.
    const char* at;
    bool patch; // the changed file comes as a patch
};

void PrintTo(const PlantRow& row, std::ostream* out) {
    *out << row.name;
}

const PlantRow kPlants[] = {
    {"link_at_old_part_name", Plant::link, "game/images.rpa.part", false},
    {"link_at_staging_name", Plant::link, "", false},
    {"link_at_old_patch_output", Plant::link, "game/images.rpa.delta.part", true},
    {"link_at_staging_patch_output", Plant::link, "", true},
    {"link_at_game_marker_temporary", Plant::link, ".vmq-game.json.tmp", false},
    {"link_at_mark_temporary", Plant::link, ".vmq-updating.json.tmp", false},
    {"link_at_installed_marker_temporary", Plant::link, ".vmq-installed.json.tmp", false},
    {"fifo_at_old_part_name", Plant::fifo, "game/images.rpa.part", false},
    {"fifo_at_staging_name", Plant::fifo, "", false},
    {"fifo_at_staging_patch_output", Plant::fifo, "", true},
    {"fifo_at_marker_temporary", Plant::fifo, ".vmq-game.json.tmp", false},
};

class PlantedNameTest : public LauncherFilesTest, public ::testing::WithParamInterface<PlantRow> {};

TEST_P(PlantedNameTest, UpdateWritesNothingThroughItAndCompletes) {
    const PlantRow& row = GetParam();
    ASSERT_TRUE(install(fixture_game(kVersion1)).ok());
    std::vector<FixtureFile> next = kVersion1;
    next[1].bytes = kVersion1[1].bytes + test::random_bytes(5000, 9);
    if (row.patch)
        next[1].deltas = {{sha256_hex(kVersion1[1].bytes), "patches/images.zst",
                           test::make_patch(root_ / "scratch", kVersion1[1].bytes, next[1].bytes)}};
    const fs::path victim = root_ / "Documents" / "victim.txt";
    write_file(victim, "the user's own words");
    fs::path at = folder_ / row.at;
    if (std::string_view(row.at).empty()) {
        fs::create_directories(staging_folder_path(folder_));
        at = staging_folder_path(folder_) / (row.patch ? StagingFolder::patch_name("game/images.rpa")
                                                       : StagingFolder::download_name("game/images.rpa"));
    }
    if (row.plant == Plant::link)
        fs::create_symlink(victim, at);
    else
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);

    Result<std::string> updated = install(fixture_game(next, "2.0"));
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(read_file(victim), "the user's own words");
    EXPECT_EQ(read_file(folder_ / "game/images.rpa"), next[1].bytes);
    EXPECT_FALSE(fs::exists(staging_folder_path(folder_)));
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedNameTest, ::testing::ValuesIn(kPlants),
                         [](const ::testing::TestParamInfo<PlantRow>& row) { return row.param.name; });

// A game folder replaced by a link before a first install: the install refuses
// with a sentence naming the link, and nothing lands where it leads.
TEST_F(LauncherFilesTest, FirstInstallRefusesAFolderReplacedByALink) {
    const fs::path documents = root_ / "Documents";
    write_file(documents / "thesis.txt", "chapter one");
    fs::create_directories(folder_);
    fs::create_directory_symlink(documents, folder_ / "game");
    Result<std::string> installed = install(fixture_game(kVersion1));
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("\"" + (folder_ / "game").string() + "\" is a link"), std::string::npos)
        << installed.error();
    EXPECT_EQ(tree(documents), (std::map<std::string, std::string>{{"thesis.txt", "chapter one"}}));

    // The same link above the install folder refuses before anything is made.
    fs::remove(folder_ / "game");
    fs::remove_all(root_ / "Games");
    fs::create_directories(root_ / "Games");
    fs::create_directory_symlink(documents, root_ / "Games" / "moonlit-letters");
    installed = install(fixture_game(kVersion1));
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find("\"" + (root_ / "Games" / "moonlit-letters").string() + "\" is a link"),
              std::string::npos)
        << installed.error();
    EXPECT_EQ(tree(documents), (std::map<std::string, std::string>{{"thesis.txt", "chapter one"}}));
}

// The game's own folder renamed away and a link to the user's folder put in its
// place: the uninstall refuses, naming the link, and removes nothing.
TEST_F(LauncherFilesTest, UninstallRefusesALinkAboveTheInstallFolder) {
    ASSERT_TRUE(install(fixture_game(kVersion1)).ok());
    const fs::path other = root_ / "Other";
    fs::rename(root_ / "Games" / "moonlit-letters", other);
    write_file(other / "pc" / "thesis.txt", "chapter one");
    fs::create_directory_symlink(other, root_ / "Games" / "moonlit-letters");
    AppState state;
    const fs::path records = root_ / "data" / "installed.json";
    Result<void> removed = remove_install(state, records, {"moonlit-letters", folder_.string(), "1.0", "pc"});
    ASSERT_FALSE(removed.ok());
    EXPECT_NE(removed.error().find("\"" + (root_ / "Games" / "moonlit-letters").string() + "\" is a link"),
              std::string::npos)
        << removed.error();
    EXPECT_EQ(read_file(other / "pc" / "thesis.txt"), "chapter one");
    EXPECT_EQ(read_file(other / "pc" / "game/script.rpy"), kVersion1[0].bytes);
    EXPECT_FALSE(fs::exists(root_ / "data"));
}

} // namespace
} // namespace vmq
