// The offline library cache: key folders, the snapshot file's name and form, the
// clean-up after a save, and which file the reader picks.

#include "common/versioned_folder.h"
#include "json/codec.h"
#include "library_cache/library_cache.h"
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Runs the save and load functions against a real directory. The helpers plant, list and read
// files in the one folder that belongs to "token-a" on "pc", so a test can prepare that folder by
// hand, call the library, then inspect what is on disk or what was loaded. `temp_` must stay
// declared before `root`: members are initialized in declaration order, and `root` is built from
// `temp_.path()`.
class LibraryCacheTest : public ::testing::Test {
  protected:
    fs::path folder() const { return library_cache_dir(root, "token-a", "pc"); }
    void write(const std::string& name, const std::string& content) const {
        fs::create_directories(folder());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the library looks at it.
        std::ofstream(folder() / name, std::ios::binary) << content;
    }
    // Lists sub-folders as well as files. The folder must exist, since the iterator throws on a
    // missing path.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder()))
            out.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; the tests index into the result and need a
        // stable one.
        std::sort(out.begin(), out.end());
        return out;
    }
    // A file that cannot be opened reads as an empty string, so a wrong path shows up as a content
    // mismatch.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    vmq::test::TempDir temp_{"vmq-library-cache"};
    fs::path root = temp_.path() / "cache";
};

// The save test matches `cached_at` and the `Me` values literally in the written text, so a change
// here has to be repeated there.
LibrarySession sample_session() {
    LibrarySession session;
    session.me = Me{42, "Avery Lin", 2, "patreon"};
    Game game;
    game.slug = "moonlit-letters";
    game.title = "Moonlit Letters";
    game.version = "1.4.0";
    game.platforms = {{"pc", true}};
    session.games.push_back(game);
    CalendarEntry entry;
    entry.date = "2026-12-24T18:00:00Z";
    entry.game_slug = "moonlit-letters";
    entry.title = "Moonlit Letters";
    entry.version = "1.5.0";
    entry.tier = 2;
    session.calendar.push_back(entry);
    session.cached_at = 1750000000;
    return session;
}

// The spelled-out hash pins the folder name. If the formula changed, snapshots already on disk
// would sit in folders the loader no longer looks into.
TEST_F(LibraryCacheTest, KeyFolderPerTokenAndPlatform) {
    // SHA-256 of "token-a", a NUL byte and "pc".
    EXPECT_EQ(library_cache_dir(root, "token-a", "pc"),
              root / "4d0a329e767fb9680a0da5fd3f1362b380ed62527ecac96daa4860794120756d");
    EXPECT_NE(library_cache_dir(root, "token-a", "pc"), library_cache_dir(root, "token-a", "mac"));
    EXPECT_NE(library_cache_dir(root, "token-a", "pc"), library_cache_dir(root, "token-b", "pc"));
    // The separator keeps ("ab", "c") apart from ("a", "bc").
    EXPECT_NE(library_cache_dir(root, "ab", "c"), library_cache_dir(root, "a", "bc"));
}

TEST_F(LibraryCacheTest, SaveWritesOneCompactSnapshotFile) {
    const LibrarySession session = sample_session();
    ASSERT_TRUE(save_library_cache(root, "token-a", "pc", library_session_value(session)).ok());
    const std::vector<std::string> files = names();
    ASSERT_EQ(files.size(), 1u);
    // 39 digits plus the five characters of ".json" make 44.
    ASSERT_EQ(files[0].size(), 39u + 5u);
    EXPECT_TRUE(files[0].ends_with(".json"));
    // The first non-digit is the dot at index 39. Equal width is what makes a text sort follow
    // numeric order: without padding, "9" would sort after "10".
    EXPECT_EQ(files[0].find_first_not_of("0123456789"), 39u);

    const std::string content = read(folder() / files[0]);
    // Keys are written in sorted order, so `cachedAt` opens the snapshot and `me` and `offline`
    // close it. That lets the test match both ends without spelling out the middle.
    EXPECT_TRUE(content.starts_with(R"({"schema":1,"snapshot":{"cachedAt":1750000000,"calendar":[{)"))
        << content;
    EXPECT_NE(content.find(
                  R"("me":{"name":"Avery Lin","source":"patreon","tier":2,"userId":42},"offline":false}})"),
              std::string::npos)
        << content;
    EXPECT_EQ(content.find('\n'), std::string::npos);

    auto loaded = load_library_cache(root, "token-a", "pc");
    ASSERT_TRUE(loaded.has_value());
    // The loader answers the value stored under "snapshot", without the schema wrapper, so it can
    // be decoded directly.
    auto decoded = library_session_from_value(*loaded);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), session);
    // The same token with another platform leads to a different folder, which no save has created.
    EXPECT_FALSE(load_library_cache(root, "token-a", "mac").has_value());
}

// A save removes the older snapshot, a leftover ".part" and stray files; a sub-folder stays.
TEST_F(LibraryCacheTest, SaveCleansItsFolder) {
    write("000000000000000000001000000000000000000.json", R"({"schema":1,"snapshot":"old"})");
    write("000000000000000000001000000000000000001.part", "cut sh");
    write("notes.txt", "hello");
    fs::create_directories(folder() / "sub");
    ASSERT_TRUE(save_library_cache(root, "token-a", "pc", json::Value("first")).ok());
    // The second save must also remove the file written by the first, not just the planted ones.
    // One snapshot and "sub" remain.
    ASSERT_TRUE(save_library_cache(root, "token-a", "pc", json::Value("second")).ok());
    const std::vector<std::string> files = names();
    ASSERT_EQ(files.size(), 2u);
    // Snapshot names start with a digit and sort before "sub", so index 0 is the snapshot.
    EXPECT_EQ(files[1], "sub");
    EXPECT_EQ(read(folder() / files[0]), R"({"schema":1,"snapshot":"second"})");
}

TEST_F(LibraryCacheTest, SaveFailsWhenTheFolderCannotBeMade) {
    fs::create_directories(root);
    // A regular file stands where the parent folder should be, so creating a folder below it fails
    // whatever rights the user running the test has.
    std::ofstream(root / "blocked") << "a file";
    EXPECT_FALSE(save_library_cache(root / "blocked", "token-a", "pc", json::Value("x")).ok());
}

// Which file the reader answers, by the folder's content (names sort as written).
TEST_F(LibraryCacheTest, LoadPicksTheNewestValidFile) {
    struct File {
        std::string name;
        std::string content;
    };
    struct Row {
        const char* what;
        std::vector<File> files;
        std::optional<std::string> snapshot; // as JSON text; none: no snapshot
        // Directories to create beside the files. The default lets the other rows leave it out.
        std::vector<std::string> folders = {};
    };
    // Both names have the same length and differ in the last digit, 0 against 5, so the second
    // sorts as newer.
    const std::string older = "000000000000000000001000000000000000000.json";
    const std::string newer = "000000000000000000001000000000000000005.json";
    // A newer file that does not parse, or whose schema is not the integer 1, gives way to the
    // older one. A file with the right schema ends the search even when it has no snapshot: the
    // older file is then not consulted and the answer is empty. Names compare as text, so
    // "latest.json" beats any name of digits.
    const Row rows[] = {
        {"one valid file", {{older, R"({"schema":1,"snapshot":{"a":1}})"}}, R"({"a":1})"},
        {"newest of two",
         {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"schema":1,"snapshot":2})"}},
         "2"},
        {"schema 2 skipped",
         {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"schema":2,"snapshot":2})"}},
         "1"},
        {"schema 1.0 skipped",
         {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"schema":1.0,"snapshot":2})"}},
         "1"},
        {"schema text skipped",
         {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"schema":"1","snapshot":2})"}},
         "1"},
        {"no schema skipped", {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"snapshot":2})"}}, "1"},
        {"array skipped", {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"([1,2])"}}, "1"},
        {"bad JSON skipped", {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"schema":1,"snap)"}}, "1"},
        {"empty file skipped", {{older, R"({"schema":1,"snapshot":1})"}, {newer, ""}}, "1"},
        {"newest valid without snapshot decides",
         {{older, R"({"schema":1,"snapshot":1})"}, {newer, R"({"schema":1})"}},
         std::nullopt},
        {"any snapshot type", {{older, R"({"schema":1,"snapshot":null})"}}, "null"},
        {"letter names sort last",
         {{newer, R"({"schema":1,"snapshot":1})"}, {"latest.json", R"({"schema":1,"snapshot":2})"}},
         "2"},
        {"capital extension ignored",
         {{older, R"({"schema":1,"snapshot":1})"}, {"9.JSON", R"({"schema":1,"snapshot":2})"}},
         "1"},
        {"bare .json ignored",
         {{older, R"({"schema":1,"snapshot":1})"}, {".json", R"({"schema":1,"snapshot":2})"}},
         "1"},
        {"part file ignored",
         {{older, R"({"schema":1,"snapshot":1})"}, {"9.part", R"({"schema":1,"snapshot":2})"}},
         "1"},
        {"folder with the newest name skipped", {{older, R"({"schema":1,"snapshot":1})"}}, "1", {newer}},
        {"empty folder", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Files left from the previous row would otherwise be candidates in this one.
        fs::remove_all(root);
        fs::create_directories(folder());
        for (const File& file : row.files)
            write(file.name, file.content);
        for (const std::string& name : row.folders)
            fs::create_directory(folder() / name);
        std::optional<json::Value> loaded = load_library_cache(root, "token-a", "pc");
        // No expected text means no value at all. That differs from the text "null", where a
        // snapshot was found and holds JSON null.
        if (!row.snapshot) {
            EXPECT_FALSE(loaded.has_value()) << row.what;
            continue;
        }
        ASSERT_TRUE(loaded.has_value()) << row.what;
        EXPECT_EQ(json::to_json(*loaded), *row.snapshot) << row.what;
    }
    // The rows cover an existing folder; this covers one that is absent, which must give an empty
    // answer rather than an exception.
    fs::remove_all(root);
    EXPECT_FALSE(load_library_cache(root, "token-a", "pc").has_value()) << "missing folder";
}

} // namespace
} // namespace vmq
