// Installed-game maintenance through the command table: verification, adoption of
// existing folders (one at a time or by a scan), removal, retagging and the list
// of installs, with the folders that must never be adopted or removed whole.

#include "commands/launch.h"
#include "commands/maintenance.h"
#include "core/game_slug.h"
#include "engine/install_records.h"
#include "engine/install_removal.h"
#include "engine/markers.h"
#include "installed_game.h"
#include "rpa/rpa_fixtures.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::GameFile;

const std::string kArgs = R"({"slug":"demo","platform":"pc"})";

std::string quoted_path(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

class MaintenanceTest : public ::testing::Test {
  protected:
    fs::path data() const { return root.path() / "data"; }
    fs::path records_file() const { return data() / "installed.json"; }
    std::vector<InstallRecord> records() const { return read_install_records(records_file()); }

    std::string locate(const std::string& folder) {
        return h.answer("locate_existing",
                        R"({"slug":"demo","platform":"pc","folder":)" + quoted_path(folder) + "}");
    }
    std::string scan(const std::string& folder) {
        return h.answer("scan_installs", R"({"root":)" + quoted_path(folder) + "}");
    }

    test::TempDir root{"vmq-maintenance-test"};
    test::AppHarness h{{.data_dir = root.path() / "data"}};
};

// --- verify_game

TEST_F(MaintenanceTest, VerifyCountsAndMarksTheBadFiles) {
    EXPECT_EQ(h.answer("verify_game", kArgs), "err game is not installed");
    const fs::path folder = root.path() / "game";
    test::record_install(data(), folder);
    fs::create_directories(folder);
    EXPECT_EQ(h.answer("verify_game", kArgs), "err no install marker found");

    std::vector<FileEntry> entries = test::write_marked_folder(
        folder, {{"Demo.sh", "run"}, {"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":0,"mismatched":0})");
    // Without its game marker, the folder is checked against its installed list.
    const std::string game_marker = test::read_file(folder / kGameMarker);
    fs::remove(folder / kGameMarker);
    test::write_file(folder / "a.txt", "changed");
    EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":0,"mismatched":1})");
    test::write_file(folder / "a.txt", "a");
    test::write_file(folder / kGameMarker, game_marker);

    // A clean check has proven every file by its hash: the installed list (here
    // one that lacks files, or knows no hash for one) becomes the marker's.
    ASSERT_TRUE(write_installed_marker(folder, {entries[0]}).ok());
    ASSERT_TRUE(journal_replacing(folder, {entries[0].path}).ok());
    EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":0,"mismatched":0})");
    EXPECT_EQ(read_installed_files(folder), entries);
    EXPECT_FALSE(fs::exists(folder / kInstalledJournal));

    fs::remove(folder / "a.txt"); // missing, in the installed list
    fs::remove(folder / "c.txt"); // missing, not in it
    test::write_file(folder / "b.txt", "changed");
    ASSERT_TRUE(write_installed_marker(folder, {entries[0], entries[1], entries[2]}).ok());
    EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":2,"mismatched":1})");
    std::vector<FileEntry> expected = {entries[0], entries[1], entries[2], entries[3]};
    for (int i : {1, 2, 3})
        expected[i].sha256.clear();
    EXPECT_EQ(read_installed_files(folder), expected);
}

// A Verify that finds damage notes the repair as waiting, beside what the pages
// queued, so that pages loaded after the ones that asked still repair the game.
TEST_F(MaintenanceTest, DamageFoundQueuesItsRepairForThePagesThatCome) {
    const auto waiting = [&] {
        const std::string answer = h.answer("install_defaults");
        return answer.substr(answer.find(R"("waitingInstalls")"));
    };
    const fs::path folder = root.path() / "game";
    test::record_install(data(), folder);
    test::write_marked_folder(folder, {{"Demo.sh", "run"}, {"a.txt", "a"}});
    EXPECT_EQ(h.answer("set_waiting_installs",
                       R"({"items":[{"slug":"other","platform":"pc","installDir":"/o"},)"
                       R"({"slug":"","platform":"pc","installDir":"/nameless"}]})"),
              "ok null");
    EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":0,"mismatched":0})");
    EXPECT_EQ(waiting(), R"("waitingInstalls":[{"slug":"other","platform":"pc","installDir":"/o"}]})");

    fs::remove(folder / "a.txt");
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":1,"mismatched":0})");
    EXPECT_EQ(waiting(), R"("waitingInstalls":[{"slug":"other","platform":"pc","installDir":"/o"},)"
                         R"({"slug":"demo","platform":"pc","installDir":)" +
                             quoted_path(folder.string()) + "}]}");
    EXPECT_EQ(h.answer("set_waiting_installs", R"({"items":[]})"), "ok null");
    EXPECT_EQ(waiting(), R"("waitingInstalls":[]})");
}

// An archive install's marker has no hashes: every existing file counts as mismatched.
TEST_F(MaintenanceTest, VerifyWithoutHashesFindsEveryFileMismatched) {
    const fs::path folder = root.path() / "game";
    test::write_file(folder / "Demo.sh", "run");
    test::write_file(folder / "x.txt", "x");
    ASSERT_TRUE(
        write_game_marker(folder, "demo", "1.0", "pc", {{"Demo.sh", 3, "", {}}, {"x.txt", 1, "", {}}}).ok());
    test::record_install(data(), folder);
    EXPECT_EQ(h.answer("verify_game", kArgs), R"(ok {"missing":0,"mismatched":2})");
}

// A marker path outside the folder is refused before anything is hashed or written.
TEST_F(MaintenanceTest, VerifyRefusesMarkerPathsOutsideTheFolder) {
    const fs::path folder = root.path() / "game";
    test::write_file(root.path() / "secret.txt", "s");
    test::write_file(folder / "Demo.sh", "run");
    const std::vector<FileEntry> files = {{"Demo.sh", 3, sha256_hex("run"), {}},
                                          {"../secret.txt", 1, "x", {}}};
    ASSERT_TRUE(write_game_marker(folder, "demo", "1.0", "pc", files).ok());
    test::record_install(data(), folder);
    EXPECT_EQ(h.answer("verify_game", kArgs),
              "err The install marker of " + folder.string() + " names a file outside it: ../secret.txt");
    EXPECT_FALSE(fs::exists(folder / kInstalledMarker));
}

// --- locate_existing

TEST_F(MaintenanceTest, LocateRefusesWhatIsNoOneGame) {
    struct Row {
        const char* what;
        std::vector<GameFile> files;
        std::string folder; // relative to the test's folder, "" for the folder itself
        std::string answer; // {} stands for the folder
    };
    const fs::path base = root.path() / "Games";
    const std::vector<Row> rows = {
        {"missing folder", {}, "nowhere", "err That folder does not exist."},
        {"no candidate",
         {{"readme.txt", "r"}, {"lib/py3/Demo.sh", "x"}, {"python/run.sh", "x"}},
         "",
         "err No game executable found in that folder."},
        {"two games side by side",
         {{"A/Demo.sh", "a"}, {"B/Other.sh", "b"}},
         "",
         "err The folder {} holds more than one game (launch files in A, B); choose the folder of one game."},
        {"two games, one a level deeper",
         {{"A/Demo.sh", "a"}, {"B/bin/Other.sh", "b"}, {"B/bin/tools/x.sh", "x"}},
         "",
         "err The folder {} holds more than one game (launch files in A, B); choose the folder of one game."},
    };
    for (const Row& row : rows) {
        fs::remove_all(base);
        fs::create_directories(base);
        for (const GameFile& file : row.files)
            test::write_file(base / file.path, file.bytes);
        const fs::path folder = row.folder.empty() ? base : base / row.folder;
        std::string answer = row.answer;
        if (std::size_t at = answer.find("{}"); at != std::string::npos)
            answer.replace(at, 2, folder.string());
        EXPECT_EQ(locate(folder.string()), answer) << row.what;
        EXPECT_FALSE(fs::exists(base / kGameMarker)) << row.what;
        EXPECT_FALSE(fs::exists(base / kInstalledMarker)) << row.what;
        EXPECT_TRUE(records().empty()) << row.what;
    }
    EXPECT_EQ(locate("Games"),
              "err The folder Games is not given by its full path, so the launcher does not use it.");
    EXPECT_TRUE(h.events().payloads("install-progress").empty());
}

// A shelf whose subfolders each hold a game (a launch file beside its own "game"
// folder, or a launcher marker) is refused whatever lies at its top, a script of
// its own included; so is a slug that could not name a folder, before anything is
// read.
TEST_F(MaintenanceTest, LocateRefusesAShelfOfGames) {
    struct Row {
        const char* what;
        std::vector<GameFile> files;
        std::string games; // "" when the folder is one game
    };
    const std::vector<Row> rows = {
        {"two games and a script at the top",
         {{"start-all.sh", "s"},
          {"A/A.sh", "a"},
          {"A/game/script.rpy", "a"},
          {"B/B.sh", "b"},
          {"B/game/script.rpy", "b"}},
         "A, B"},
        {"a game one level deeper and an unfinished install",
         {{"Shelf.sh", "s"},
          {"A/A-1.0-pc/A.sh", "a"},
          {"A/A-1.0-pc/game/x.rpa", "a"},
          {"B/.vmq-delivered.json", "[]"},
          {"B/partial.bin", "b"}},
         "A, B"},
        {"one game with helper scripts",
         {{"Game.sh", "g"},
          {"game/script.rpy", "g"},
          {"tools/pack.sh", "t"},
          {"lib/py3/run.sh", "l"},
          {"renpy/bootstrap.py", "r"}},
         ""},
        {"one game, and one more beside a plain script",
         {{"Game.sh", "g"},
          {"game/script.rpy", "g"},
          {"extra/Old.sh", "o"},
          {"extra/game/x.rpy", "o"},
          {"tools/pack.sh", "t"}},
         ""},
    };
    for (const Row& row : rows) {
        const fs::path folder = root.path() / "Shelf";
        fs::remove_all(folder);
        for (const GameFile& file : row.files)
            test::write_file(folder / file.path, file.bytes);
        const std::string answer = locate(folder.string());
        if (row.games.empty()) {
            EXPECT_EQ(answer.rfind("ok ", 0), 0u) << row.what << ": " << answer;
            continue;
        }
        EXPECT_EQ(answer, "err The folder " + folder.string() + " holds more than one game (games in " +
                              row.games + "); choose the folder of one game.")
            << row.what;
        EXPECT_FALSE(fs::exists(folder / kGameMarker)) << row.what;
    }

    const fs::path game = root.path() / "Game";
    test::write_file(game / "Game.sh", "g");
    const std::size_t hashed = h.events().payloads("install-progress").size();
    for (const std::string slug : {"..", "a/b", ""})
        EXPECT_EQ(h.answer("locate_existing", R"({"slug":")" + slug + R"(","platform":"pc","folder":)" +
                                                  quoted_path(game) + "}"),
                  "err " + std::string(unsafe_folder_slug_text))
            << slug;
    EXPECT_FALSE(fs::exists(game / kGameMarker));
    EXPECT_EQ(h.events().payloads("install-progress").size(), hashed);
}

// Helper scripts beside a game's own launch file do not make it several games:
// a launch file at the top wins, and so does a single folder of launch files.
TEST_F(MaintenanceTest, LocateTakesOneGameWithHelperScripts) {
    struct Row {
        const char* what;
        std::vector<GameFile> files;
    };
    const std::vector<Row> rows = {
        {"a tools folder", {{"Game.sh", "g"}, {"tools/extract.sh", "x"}}},
        {"another game's launcher below the top one", {{"Game.sh", "g"}, {"B/Other.sh", "b"}}},
        {"one folder of launch files", {{"bin/Game.sh", "g"}, {"bin/tools/x.sh", "x"}}},
    };
    for (const Row& row : rows) {
        const fs::path folder = root.path() / "Game";
        fs::remove_all(folder);
        for (const GameFile& file : row.files)
            test::write_file(folder / file.path, file.bytes);
        EXPECT_EQ(locate(folder.string()), R"(ok {"version":"","files":2})") << row.what;
        EXPECT_EQ(records().size(), 1u) << row.what;
    }
}

// A real Ren'Py game folder: its version comes from the compiled options in scripts.rpa.
TEST_F(MaintenanceTest, LocateAdoptsARenPyGameWithItsVersion) {
    const fs::path folder = root.path() / "Demo-1.0-pc";
    fs::copy(test::rpa_fixtures() / "version", folder, fs::copy_options::recursive);
    test::write_file(folder / "Demo.sh", "exec lib/py3-linux-x86_64/Demo\n");
    test::write_file(folder / "lib/py3-linux-x86_64/Demo", "ELF");
    // Markers left by an earlier adoption are not the game's files.
    test::write_file(folder / kGameMarker, "{}");
    test::write_file(folder / kInstalledMarker, "[]");
    const std::size_t files = 3;

    EXPECT_EQ(locate(folder.string()), R"(ok {"version":"2.0.1","files":3})");
    EXPECT_EQ(records(),
              (std::vector<InstallRecord>{{"demo", folder.string(), "2.0.1", "pc", std::nullopt}}));
    std::optional<GameMarker> marker = read_game_marker(folder);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->version, "2.0.1");
    ASSERT_EQ(marker->files.size(), files);
    for (const FileEntry& entry : marker->files)
        EXPECT_EQ(entry.sha256, sha256_hex(test::read_file(folder / entry.path))) << entry.path;
    EXPECT_EQ(read_installed_files(folder), marker->files);
    EXPECT_EQ(h.events().payloads("install-progress"),
              (std::vector<std::string>{
                  R"({"slug":"demo","platform":"pc","done":1,"total":3,"label":"Hashing"})",
                  R"({"slug":"demo","platform":"pc","done":2,"total":3,"label":"Hashing"})",
                  R"({"slug":"demo","platform":"pc","done":3,"total":3,"label":"Hashing"})"}));
    EXPECT_EQ(h.answer("installed_records"), R"(ok [{"slug":"demo","installPath":")" + folder.string() +
                                                 R"(","version":"2.0.1","platform":"pc"}])");

    // A game whose only launcher is in a subfolder, without a version, is still one game.
    const fs::path other = root.path() / "Other";
    test::write_file(other / "bin/Other.sh", "x");
    EXPECT_EQ(h.answer("locate_existing",
                       R"({"slug":"other","platform":"pc","folder":)" + quoted_path(other) + "}"),
              R"(ok {"version":"","files":1})");
}

// --- scan_installs

TEST_F(MaintenanceTest, ScanAdoptsMarkedFoldersTwoLevelsDeep) {
    const fs::path base = root.path() / "Games";
    test::write_marked_folder(base / "A", {{"A.sh", "a"}}, "a", "1.0");
    test::write_marked_folder(base / "A/B", {{"B.sh", "b"}}, "b", "2.0");
    test::write_marked_folder(base / "A/B/C", {{"C.sh", "c"}}, "c", "3.0");
    test::write_file(base / "loose.txt", "not a folder");
    // A list that reads is never replaced by the game marker's (it may hold a
    // Verify's findings); a folder without one gets the game marker's.
    ASSERT_TRUE(write_installed_marker(base / "A", {{"old.txt", 1, "", {}}}).ok());
    fs::remove(base / "A/B" / kInstalledMarker);
    test::record_install(data(), "/elsewhere/x", "x");

    EXPECT_EQ(scan((root.path() / "nowhere").string()),
              R"(ok [{"slug":"x","installPath":"/elsewhere/x","version":"1.0","platform":"pc"}])");
    const std::string answer = scan(base.string());
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    std::vector<InstallRecord> found = records();
    ASSERT_EQ(found.size(), 3u) << answer;
    EXPECT_EQ(found[0].slug, "x");
    std::vector<std::string> adopted = {found[1].install_path, found[2].install_path};
    std::sort(adopted.begin(), adopted.end());
    EXPECT_EQ(adopted, (std::vector<std::string>{(base / "A").string(), (base / "A/B").string()}));
    EXPECT_EQ(read_installed_files(base / "A"), (std::vector<FileEntry>{{"old.txt", 1, "", std::nullopt}}));
    EXPECT_EQ(read_installed_files(base / "A/B"), read_game_marker(base / "A/B")->files);
    EXPECT_TRUE(fs::exists(base / "A/B" / kInstalledMarker));
    EXPECT_EQ(scan("Games"),
              "err The folder Games is not given by its full path, so the launcher does not use it.");
}

// A scan writes what changes only: a second scan of the same folders rewrites
// neither the records file nor a marker that already says what the scan would
// write (a rewrite replaces the file, so its inode changes), while a marker that
// differs is set and the records file is written once for all the folders.
TEST_F(MaintenanceTest, ScanRewritesOnlyWhatChanges) {
    const fs::path base = root.path() / "Games";
    test::write_marked_folder(base / "a", {{"a.sh", "a"}}, "a");
    test::write_marked_folder(base / "b", {{"b.sh", "b"}}, "b");
    test::write_marked_folder(base / "shelf/c", {{"c.sh", "c"}}, "c");
    const auto inode = [](const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    const std::string first = scan(base.string());
    ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
    ASSERT_EQ(records().size(), 3u);
    const ino_t records_inode = inode(records_file());
    const ino_t a_inode = inode(base / "a" / kInstalledMarker);
    ASSERT_TRUE(write_installed_marker(base / "b", {}).ok());
    const ino_t b_inode = inode(base / "b" / kInstalledMarker);

    EXPECT_EQ(scan(base.string()), first);
    EXPECT_EQ(inode(records_file()), records_inode);
    EXPECT_EQ(inode(base / "a" / kInstalledMarker), a_inode);
    EXPECT_NE(inode(base / "b" / kInstalledMarker), b_inode);
    EXPECT_EQ(read_installed_files(base / "b"), read_game_marker(base / "b")->files);
}

// A marked folder that cannot be adopted (it holds several games) is passed over
// with a line in the log; the folders around it are adopted all the same.
TEST_F(MaintenanceTest, ScanPassesOverAFolderItCannotAdopt) {
    const fs::path base = root.path() / "Games";
    test::write_marked_folder(base / "a", {{"a.sh", "a"}}, "a");
    test::write_marked_folder(base / "b", {{"A/A.sh", "a"}, {"B/B.sh", "b"}}, "b");
    test::write_marked_folder(base / "c", {{"c.sh", "c"}, {"tools/x.sh", "x"}}, "c");
    ::testing::internal::CaptureStderr();
    const std::string answer = scan(base.string());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    std::vector<std::string> adopted;
    for (const InstallRecord& record : records())
        adopted.push_back(record.slug);
    std::sort(adopted.begin(), adopted.end());
    EXPECT_EQ(adopted, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(log, "velmora-launcher: scan_installs passed over " + (base / "b").string() + ": The folder " +
                       (base / "b").string() +
                       " holds more than one game (launch files in A, B); choose the folder of one game.\n");
}

// A game of any slug that can name a folder is looked after like any other: a
// stored record and marker with capitals and "_" are re-adopted by a scan, and the
// game launches, verifies, backs up its saves and uninstalls. A marker whose slug
// could not name a folder is passed over.
TEST_F(MaintenanceTest, AStoredGameWithAnySiteSlug) {
    const fs::path base = root.path() / "Games";
    const fs::path folder = base / "Quiet_Harbor";
    test::write_marked_folder(folder, {{"Quiet_Harbor.sh", "true\n"}, {"game/script.rpy", "s"}},
                              "Quiet_Harbor");
    test::write_marked_folder(base / "dots", {{"x.sh", "x"}}, "..");
    const std::string args = R"({"slug":"Quiet_Harbor","platform":"pc"})";

    EXPECT_EQ(scan(base.string()), R"(ok [{"slug":"Quiet_Harbor","installPath":")" + folder.string() +
                                       R"(","version":"1.0","platform":"pc"}])");
    EXPECT_EQ(h.answer("verify_game", args), R"(ok {"missing":0,"mismatched":0})");
    ASSERT_EQ(h.answer("launch_game", args), "ok null");
    wait_for_launched_games(h.state());
    EXPECT_EQ(h.events().payloads("game-exited"),
              std::vector<std::string>{R"({"platform":"pc","slug":"Quiet_Harbor"})"});

    const fs::path saves = root.path() / "saves";
    test::write_file(saves / "1-1.save", "slot");
    EXPECT_EQ(
        h.answer("saves_action", R"({"slug":"Quiet_Harbor","platform":"pc","action":"roots","roots":[)" +
                                     quoted_path(saves) + "]}"),
        "ok null");
    EXPECT_EQ(h.answer("saves_action", R"({"slug":"Quiet_Harbor","platform":"pc","action":"backup"})"),
              "ok null");

    EXPECT_EQ(h.answer("uninstall_game", args), "ok null");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(records().empty());
}

// --- uninstall_game

TEST_F(MaintenanceTest, UninstallRemovesTheFolderAndEveryRecord) {
    EXPECT_EQ(h.answer("uninstall_game", kArgs), "ok null");
    EXPECT_EQ(test::read_file(records_file()), "[]");

    const fs::path folder = root.path() / "Demo";
    test::write_marked_folder(folder, {{"Demo.sh", "run"}});
    test::record_install(data(), root.path() / "Gone", "demo", "mac");
    test::record_install(data(), folder);
    ASSERT_TRUE(write_install_records(
                    h.state(), records_file(),
                    {records()[0], records()[1], {"demo", (root.path() / "Copy").string(), "1", "pc", {}}})
                    .ok());
    test::write_file(root.path() / "Copy/keep.txt", "k");
    EXPECT_EQ(h.answer("uninstall_game", kArgs), "ok null");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(root.path() / "Copy/keep.txt")) << "only the first record's folder goes";
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].platform, "mac");
    // The folder is already gone: only the record goes.
    EXPECT_EQ(h.answer("uninstall_game", R"({"slug":"demo","platform":"mac"})"), "ok null");
    EXPECT_TRUE(records().empty());
}

TEST_F(MaintenanceTest, UninstallKeepsFoldersThatHoldAnotherInstall) {
    const fs::path outer = root.path() / "A";
    test::write_marked_folder(outer, {{"A.sh", "a"}}, "demo");
    test::write_marked_folder(outer / "B", {{"B.sh", "b"}}, "inner");
    test::record_install(data(), outer);
    test::record_install(data(), outer / "B", "inner");
    const std::vector<InstallRecord> before = records();
    EXPECT_EQ(h.answer("uninstall_game", kArgs),
              "err The folder " + outer.string() + " also holds the install of inner (" +
                  (outer / "B").string() + "); uninstall that game first. Nothing was removed.");
    EXPECT_TRUE(fs::exists(outer / "B/B.sh"));
    EXPECT_EQ(records(), before);
    // The inner game goes alone, and then the outer one can go too.
    EXPECT_EQ(h.answer("uninstall_game", R"({"slug":"inner","platform":"pc"})"), "ok null");
    EXPECT_TRUE(fs::exists(outer / "A.sh"));
    // A recorded install whose folder is gone does not hold the outer one back.
    test::record_install(data(), outer / "Gone", "gone");
    EXPECT_EQ(h.answer("uninstall_game", kArgs), "ok null");
    EXPECT_FALSE(fs::exists(outer));

    // A record with a relative path, or with ".." parts, names nothing safely: its
    // folder stays, the record goes, and the answer says so.
    const fs::path climbing = outer / ".." / "Elsewhere";
    test::write_file(root.path() / "Elsewhere" / "keep.txt", "keep me");
    const struct {
        std::string recorded;
        std::string refusal;
    } dotted[] = {
        {"Demo", "The folder Demo is not given by its full path, so the launcher does not use it."},
        {climbing.string(), "The folder " + climbing.string() +
                                R"( is given with "." or ".." parts, so the launcher does not use it.)"},
    };
    for (const auto& row : dotted) {
        ASSERT_TRUE(upsert_install_record(h.state(), records_file(), "demo", row.recorded, "1.0", "pc").ok());
        EXPECT_EQ(h.answer("uninstall_game", kArgs),
                  "err " + row.refusal + " The game's record was removed; its folder was left as it is.");
        EXPECT_EQ(first_install_record(records(), "demo", "pc"), std::nullopt) << row.recorded;
    }
    EXPECT_EQ(test::read_file(root.path() / "Elsewhere" / "keep.txt"), "keep me");
}

// The pages install into "<root>/<slug>/<platform>": the slug's folder goes with
// the install once nothing else is in it, and never a folder of another name.
TEST_F(MaintenanceTest, UninstallTakesTheGamesEmptySlugFolder) {
    const fs::path games = root.path() / "Games";
    const struct {
        fs::path folder;
        std::vector<GameFile> beside;
        bool parent_stays;
    } rows[] = {
        {games / "demo" / "pc", {}, false},
        {games / "demo" / "pc", {{"../mac/Demo.sh", "another platform"}}, true},
        {games / "demo" / "pc", {{"../notes.txt", "mine"}}, true},
        {games / "other" / "pc", {}, true},
        {games / "demo" / "Demo", {}, true},
    };
    for (const auto& row : rows) {
        test::write_marked_folder(row.folder, {{"Demo.sh", "run"}});
        for (const GameFile& file : row.beside)
            test::write_file(row.folder / file.path, file.bytes);
        test::record_install(data(), row.folder.string() + "/");
        EXPECT_EQ(h.answer("uninstall_game", kArgs), "ok null") << row.folder;
        EXPECT_FALSE(fs::exists(row.folder));
        EXPECT_EQ(fs::exists(row.folder.parent_path()), row.parent_stays) << row.folder;
        EXPECT_TRUE(fs::exists(games));
        EXPECT_TRUE(records().empty());
        fs::remove_all(games);
    }
}

// An uninstall cut short after its folder moved aside: launching refuses, and the
// two lists the pages read at start finish the removal before they answer (the
// scan adopting nothing from the folder on its way out).
TEST_F(MaintenanceTest, InterruptedUninstallIsFinishedNotLaunched) {
    const fs::path games = root.path() / "Games";
    const fs::path folder = games / "demo" / "pc";
    for (const std::string listing : {"scan_installs", "installed_records"}) {
        test::write_marked_folder(folder, {{"Demo.sh", "run"}, {"game/script.rpy", "label start:"}});
        test::record_install(data(), folder);
        const fs::path aside = removal_folder(folder);
        fs::rename(folder, aside);
        fs::remove(aside / "game/script.rpy");

        EXPECT_EQ(h.answer("launch_game", kArgs), "err " + std::string(uninstall_unfinished_text));
        const std::string answer = listing == "installed_records" ? h.answer(listing) : scan(games.string());
        EXPECT_EQ(answer, "ok []") << listing;
        EXPECT_TRUE(records().empty());
        EXPECT_FALSE(fs::exists(games / "demo")) << listing;
        EXPECT_TRUE(fs::exists(games));
    }
}

// --- retag_version and installed_records

TEST_F(MaintenanceTest, RetagSetsRecordAndMarker) {
    EXPECT_EQ(h.answer("retag_version", R"({"slug":"demo","platform":"pc","version":"2.0"})"), "ok null");
    EXPECT_FALSE(fs::exists(records_file()));
    EXPECT_EQ(h.answer("installed_records"), "ok []");
    const fs::path folder = root.path() / "Demo";
    test::write_marked_folder(folder, {{"Demo.sh", "run"}});
    test::record_install(data(), folder);
    EXPECT_EQ(h.answer("retag_version", R"({"slug":"demo","platform":"pc","version":"2.0"})"), "ok null");
    EXPECT_EQ(records()[0].version, "2.0");
    EXPECT_EQ(read_game_marker(folder)->version, "2.0");
}

// Without a data folder every command that needs the records says so.
TEST(MaintenanceWithoutDataFolder, AnswersTheResolutionError) {
    test::AppHarness h;
    for (const char* name : {"installed_records", "retag_version", "scan_installs", "launch_targets"}) {
        const std::string answer =
            h.answer(name, R"({"slug":"demo","platform":"pc","version":"1","root":"/tmp"})");
        EXPECT_EQ(answer, "err unknown path") << name;
    }
}

} // namespace
} // namespace vmq
