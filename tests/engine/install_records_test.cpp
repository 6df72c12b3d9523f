/*
 * Checks how changes to the JSON list of installed games alter the file on disk, comparing exact
 * bytes rather than parsed values. Most cases are rows of a table: the starting text is written,
 * one change is applied through the AppState, and the resulting file is compared with the expected
 * text. The folder is then searched for copies of a damaged original. Separate tests cover an
 * unreadable path, reading, lookup, the marker inside the game folder, and upserts from several
 * threads.
 */
#include "core/app.h"
#include "core/app_state.h"
#include "engine/install_records.h"
#include "engine/markers.h"
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::read_file_if_exists;
using vmq::test::write_file;

// The folder must exist, because this form of directory_iterator throws otherwise.
std::vector<fs::path> damaged_copies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; whatever follows the dash is left open.
        if (e.path().filename().string().rfind("installed.json.damaged-", 0) == 0)
            out.push_back(e.path());
    }
    return out;
}

class RecordsTest : public ::testing::Test {
  protected:
    // Builds the path without creating the data folder, so a test starts with neither folder nor
    // file unless it makes them.
    void SetUp() override { path_ = dir_ / "data" / "installed.json"; }

    // Must stay declared before dir_, which is initialised from it.
    vmq::test::TempDir temp_{"vmq-records"};
    fs::path dir_ = temp_.path();
    fs::path path_;
    vmq::AppState state_;
};

// Key order and spacing matter here, since files are compared as bytes. A and A2 share slug and
// platform and so count as duplicates, while A_MAC differs in platform. These strings must stay
// above the table that joins them, because globals in one file are initialised in order of
// definition.
const std::string A = R"({"slug":"a","installPath":"/g/a","version":"1","platform":"pc"})";
const std::string A_EXE =
    R"({"slug":"a","installPath":"/g/a","version":"1","platform":"pc","launchExe":"a.sh"})";
const std::string A2 = R"({"slug":"a","installPath":"/g/a2","version":"2","platform":"pc"})";
const std::string A_MAC = R"({"slug":"a","installPath":"/g/am","version":"1","platform":"mac"})";
const std::string B = R"({"slug":"b","installPath":"/g/b","version":"1","platform":"pc"})";
// The record kUpsertA has to produce, so its values must match the arguments there.
const std::string A_NEW = R"({"slug":"a","installPath":"/new","version":"9","platform":"pc"})";

using Change = std::function<vmq::Result<void>(vmq::AppState&, const fs::path&)>;

const Change kUpsertA = [](vmq::AppState& s, const fs::path& p) {
    return vmq::upsert_install_record(s, p, "a", "/new", "9", "pc");
};
const Change kRemoveA = [](vmq::AppState& s, const fs::path& p) {
    return vmq::remove_install_record(s, p, "a", "pc");
};
const Change kRetagA = [](vmq::AppState& s, const fs::path& p) {
    return vmq::retag_install(s, p, "a", "pc", "9");
};
const Change kExeA = [](vmq::AppState& s, const fs::path& p) {
    return vmq::set_record_launch_exe(s, p, "a", "pc", "run.sh");
};
const Change kNoExeA = [](vmq::AppState& s, const fs::path& p) {
    return vmq::set_record_launch_exe(s, p, "a", "pc", std::nullopt);
};

// Three scans' worth of upserts at once: "a" twice (the later one counts), then "b".
const Change kUpsertMany = [](vmq::AppState& s, const fs::path& p) {
    // The second "a" wins and takes the later place, so the result is b, then a at version 9,
    // without the first one's "a.sh".
    vmq::Result<std::vector<vmq::InstallRecord>> written =
        vmq::upsert_install_records(s, p,
                                    {{"a", "/g/a", "1", "pc", "a.sh"},
                                     {"b", "/g/b", "1", "pc", std::nullopt},
                                     {"a", "/new", "9", "pc", std::nullopt}});
    // The error is rewrapped because the table's changes share a return type that carries no list.
    if (!written.ok())
        return vmq::Result<void>(written.err());
    // The returned list must match a fresh read of the file. EXPECT lets the row go on to its byte
    // comparison.
    EXPECT_EQ(*written, vmq::read_install_records(p));
    return vmq::ok();
};
// An empty batch must succeed without creating or rewriting the file.
const Change kUpsertNone = [](vmq::AppState& s, const fs::path& p) {
    vmq::Result<std::vector<vmq::InstallRecord>> written = vmq::upsert_install_records(s, p, {});
    return written.ok() ? vmq::ok() : vmq::Result<void>(written.err());
};

// The flag comes last with a default, so rows that expect no damaged copy can leave it out.
struct Row {
    const char* name;
    std::optional<std::string> before; // none: no file
    Change change;
    std::optional<std::string> after; // none: no file
    bool keeps_damaged_copy = false;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// What each change leaves in "installed.json", starting from the contents users end up with.
const Row kRows[] = {
    {"upsert into missing file", std::nullopt, kUpsertA, "[" + A_NEW + "]"},
    {"remove from missing file writes empty list", std::nullopt, kRemoveA, "[]"},
    {"retag of missing game writes nothing", std::nullopt, kRetagA, std::nullopt},
    {"launch exe of missing game writes nothing", "[" + B + "]", kExeA, "[" + B + "]"},
    {"upsert replaces every duplicate and moves to end", "[" + A + "," + B + "," + A2 + "]", kUpsertA,
     "[" + B + "," + A_NEW + "]"},
    {"upsert forgets the launch exe", "[" + A_EXE + "]", kUpsertA, "[" + A_NEW + "]"},
    {"upserts at once leave what one after another would",
     "[" + A_EXE + "," + B + "," + A_MAC + "," + A2 + "]", kUpsertMany,
     "[" + A_MAC + "," + B + "," + A_NEW + "]"},
    {"upserts at once into missing file", std::nullopt, kUpsertMany, "[" + B + "," + A_NEW + "]"},
    {"no upserts at once leave a missing file missing", std::nullopt, kUpsertNone, std::nullopt},
    {"no upserts at once leave the file as it is", "[" + B + "," + A2 + "]", kUpsertNone,
     "[" + B + "," + A2 + "]"},
    {"upserts at once keep a damaged file aside", "[" + B.substr(0, 10), kUpsertMany,
     "[" + B + "," + A_NEW + "]", true},
    {"upsert keeps other platforms", "[" + A_MAC + "]", kUpsertA, "[" + A_MAC + "," + A_NEW + "]"},
    {"remove drops every duplicate", "[" + A + "," + B + "," + A2 + "]", kRemoveA, "[" + B + "]"},
    {"retag changes only the first duplicate", "[" + A + "," + A2 + "]", kRetagA,
     R"([{"slug":"a","installPath":"/g/a","version":"9","platform":"pc"},)" + A2 + "]"},
    {"launch exe set on the first duplicate", "[" + A + "," + A2 + "]", kExeA,
     R"([{"slug":"a","installPath":"/g/a","version":"1","platform":"pc","launchExe":"run.sh"},)" + A2 + "]"},
    {"launch exe cleared", "[" + A_EXE + "]", kNoExeA, "[" + A + "]"},
    {"missing platform counts as pc and is written", R"([{"slug":"a","installPath":"/g/a","version":"1"}])",
     kRetagA, R"([{"slug":"a","installPath":"/g/a","version":"9","platform":"pc"}])"},
    {"array form is read and written as objects", R"([["a","/g/a","1","pc","a.sh"]])", kRetagA,
     R"([{"slug":"a","installPath":"/g/a","version":"9","platform":"pc","launchExe":"a.sh"}])"},
    {"object instead of list is kept aside", R"({"slug":"a"})", kUpsertA, "[" + A_NEW + "]", true},
    {"cut-short file is kept aside", "[" + A + "," + B.substr(0, 10), kRemoveA, "[]", true},
    {"one bad element damages the list", "[" + A + R"(,{"slug":"b"}])", kUpsertA, "[" + A_NEW + "]", true},
    {"damaged file untouched when nothing is written", "[" + B.substr(0, 10), kExeA, "[" + B.substr(0, 10)},
};

class RecordsTable : public RecordsTest, public ::testing::WithParamInterface<Row> {};

TEST_P(RecordsTable, ChangeLeavesExpectedFile) {
    const Row& row = GetParam();
    // Without starting text not even the data folder exists, so a change that writes has to create
    // it.
    if (row.before) {
        fs::create_directories(path_.parent_path());
        write_file(path_, *row.before);
    }
    const auto result = row.change(state_, path_);
    // Success is required even where no record matches: retagging a missing game is not an error.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file_if_exists(path_), row.after);
    // A change that writes nothing may leave no data folder, and listing a missing one would
    // throw.
    if (!fs::exists(path_.parent_path()))
        return;
    const auto copies = damaged_copies(path_.parent_path());
    if (!row.keeps_damaged_copy) {
        EXPECT_TRUE(copies.empty());
        return;
    }
    // The copy must hold the original bytes: a row starting from [{"slug":"b must leave exactly
    // that text aside.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_file_if_exists(copies[0]), row.before);
}

INSTANTIATE_TEST_SUITE_P(Changes, RecordsTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "launch exe cleared" becomes "launch_exe_cleared". Names must still
                             // differ after this replacement.
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(RecordsTest, UnreadableFileIsRefusedNotOverwritten) {
    fs::create_directories(path_); // a folder where the file should be
    const auto result = vmq::upsert_install_record(state_, path_, "a", "/g/a", "1", "pc");
    ASSERT_FALSE(result.ok());
    // The system's text for EISDIR, which is 21 on Linux.
    EXPECT_EQ(result.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(path_));
    // Reading the same path yields an empty list where the upsert reports an error.
    EXPECT_TRUE(vmq::read_install_records(path_).empty());
}

TEST_F(RecordsTest, ReadersNeverFail) {
    EXPECT_TRUE(vmq::read_install_records(path_).empty());
    fs::create_directories(path_.parent_path());
    // One fault discards the whole list: the valid record in the fourth text is not returned,
    // because of the stray x after it.
    for (const std::string& text : std::vector<std::string>{"", "{}", "[1]", "[" + A + "] x", "null"}) {
        write_file(path_, text);
        EXPECT_TRUE(vmq::read_install_records(path_).empty()) << text;
    }
    // Whitespace around the list is accepted.
    write_file(path_, " [" + A + "," + B + "]\n");
    ASSERT_EQ(vmq::read_install_records(path_).size(), 2u);
}

TEST_F(RecordsTest, FindAnswersFirstMatchOrNotInstalled) {
    vmq::App app;
    // The lookup takes no file path, so data_dir must be the folder holding installed.json.
    app.data_dir = path_.parent_path();
    auto none = vmq::find_install_record(app, "a", "pc");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Game is not installed.");

    fs::create_directories(app.data_dir);
    // The mac record comes first to show that platform is compared, and A2 last to show that the
    // earlier duplicate wins: the answer is /g/a, not /g/am or /g/a2.
    write_file(path_, "[" + A_MAC + "," + A + "," + A2 + "]");
    auto found = vmq::find_install_record(app, "a", "pc");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->install_path, "/g/a");
    // Slugs are matched case-sensitively.
    EXPECT_FALSE(vmq::find_install_record(app, "A", "pc").ok());
}

TEST_F(RecordsTest, RetagAlsoRetagsTheGameMarker) {
    const fs::path folder = dir_ / "game";
    fs::create_directories(folder);
    ASSERT_TRUE(vmq::write_game_marker(folder, "a", "1", "pc", {{"x", 1, "h", std::nullopt}}).ok());
    // The record must carry the real folder, since retag_install is given only slug, platform and
    // version and has to find the marker through it.
    ASSERT_TRUE(vmq::upsert_install_record(state_, path_, "a", folder.string(), "1", "pc").ok());

    ASSERT_TRUE(vmq::retag_install(state_, path_, "a", "pc", "2").ok());
    EXPECT_EQ(vmq::read_install_records(path_).at(0).version, "2");
    // The file list survives the retag, although no file x exists in the folder.
    EXPECT_EQ(read_file_if_exists(folder / ".vmq-game.json"),
              R"({"slug":"a","version":"2","platform":"pc","files":[{"path":"x","size":1,"sha256":"h"}]})");
}

// Installs finishing at the same time must not lose each other's records.
TEST_F(RecordsTest, ConcurrentChangesLoseNoRecord) {
    constexpr int kThreads = 8;
    constexpr int kGames = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int g = 0; g < kGames; ++g) {
                // Slugs run from g0-0 to g7-24 without repeats, so no upsert replaces another and
                // a lost write shows as a count below 200.
                const std::string slug = "g" + std::to_string(t) + "-" + std::to_string(g);
                // A failed ASSERT inside the lambda ends just this thread's loop, not the test.
                ASSERT_TRUE(vmq::upsert_install_record(state_, path_, slug, "/x", "1", "pc").ok());
            }
        });
    }
    // The threads use the fixture's members, so they must finish before the file is read and the
    // fixture destroyed.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(vmq::read_install_records(path_).size(), static_cast<size_t>(kThreads * kGames));
    EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
}

} // namespace
