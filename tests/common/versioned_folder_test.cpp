// The crash-safe versioned folder: which names count as records, what a write leaves
// behind when it fails, and what the clean-up after a write keeps.

#include "common/versioned_folder.h"
#include "support/test_files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// When set, the listing fails once at the next entry whose name ends in ".json",
// as a file system does for an entry it cannot read.
static bool fail_next_json_entry = false;

extern "C" struct dirent* readdir(DIR* dir) {
    static auto real = reinterpret_cast<struct dirent* (*)(DIR*)>(dlsym(RTLD_NEXT, "readdir"));
    struct dirent* entry = real(dir);
    if (entry != nullptr && fail_next_json_entry && std::string_view(entry->d_name).ends_with(".json")) {
        fail_next_json_entry = false;
        errno = EIO;
        return nullptr;
    }
    return entry;
}

namespace vmq {
namespace {

namespace fs = std::filesystem;

class VersionedFolderTest : public ::testing::Test {
  protected:
    void write(const std::string& name, const std::string& content = "{}") const {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    vmq::test::TempDir temp_{"vmq-versioned"};
    fs::path dir = temp_.path();
};

// Only an extension of exactly "json" counts; a sub-folder so named counts too.
TEST_F(VersionedFolderTest, ListJsonFilesTakesTheExactExtension) {
    for (const char* name :
         {"1.json", "b.json", "..json", "x.JSON", ".json", "a.json.part", "plain", "a.jsonx"})
        write(name);
    fs::create_directory(dir / "folder.json");

    auto listed = list_json_files(dir);
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> got;
    for (const auto& path : listed.value())
        got.push_back(path.filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"..json", "1.json", "b.json", "folder.json"}));

    EXPECT_FALSE(list_json_files(dir / "missing").ok());
}

// An entry that cannot be read is skipped; the listing goes on past it.
TEST_F(VersionedFolderTest, ListingSkipsAnEntryThatCannotBeRead) {
    for (const char* name : {"1.json", "2.json", "3.json", "4.json"})
        write(name);
    fail_next_json_entry = true;
    auto listed = list_json_files(dir);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed->size(), 3u);

    fail_next_json_entry = true;
    ASSERT_TRUE(remove_other_entries(dir, dir / "4.json").ok());
    EXPECT_EQ(names().size(), 2u) << "the unread entry and the kept one stay";
}

TEST_F(VersionedFolderTest, StemsHaveThirtyNineDigitsAndFollowTheClock) {
    const std::string first = epoch_nanos_stem();
    const std::string second = epoch_nanos_stem();
    EXPECT_EQ(first.size(), 39u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // Seconds since 1970 in this century have ten digits, then nine of nanoseconds.
    EXPECT_EQ(first.find_first_not_of('0'), 39u - 19u);
    EXPECT_LE(first, second);
}

TEST_F(VersionedFolderTest, WriteLeavesOnlyTheRecord) {
    auto written = write_versioned_record(dir, "0001", R"({"a":1})");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written.value(), dir / "0001.json");
    EXPECT_EQ(read(written.value()), R"({"a":1})");
    EXPECT_EQ(names(), std::vector<std::string>{"0001.json"});
}

// A leftover ".part" of an interrupted write is replaced by default, and refused when
// the caller asks for a name of its own.
TEST_F(VersionedFolderTest, PartFileModes) {
    write("0002.part", "half a rec");
    auto replaced = write_versioned_record(dir, "0002", "whole");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(read(dir / "0002.json"), "whole");

    write("0003.part", "someone else's");
    auto refused = write_versioned_record(dir, "0003", "mine", TempFile::create_new);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(read(dir / "0003.part"), "someone else's");
    EXPECT_FALSE(fs::exists(dir / "0003.json"));
}

// A rename that fails keeps the ".part" and every older record.
TEST_F(VersionedFolderTest, FailedRenameKeepsTheOlderRecords) {
    write("0001.json", "old");
    fs::create_directories(dir / "0002.json" / "occupied");
    auto written = write_versioned_record(dir, "0002", "new");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(read(dir / "0001.json"), "old");
    EXPECT_EQ(read(dir / "0002.part"), "new");
}

TEST_F(VersionedFolderTest, RemoveOtherEntriesKeepsSubFolders) {
    for (const char* name : {"0001.json", "0002.part", "notes.txt", "0003.json"})
        write(name);
    fs::create_directories(dir / "sub" / "inner");
    ASSERT_TRUE(remove_other_entries(dir, dir / "0003.json").ok());
    EXPECT_EQ(names(), (std::vector<std::string>{"0003.json", "sub"}));
    EXPECT_FALSE(remove_other_entries(dir / "missing", dir / "x").ok());
}

TEST_F(VersionedFolderTest, RemoveDirIfExists) {
    fs::create_directories(dir / "tree" / "a" / "b");
    write("tree/a/b/file.json");
    ASSERT_TRUE(remove_dir_if_exists(dir / "tree").ok());
    EXPECT_FALSE(fs::exists(dir / "tree"));

    ASSERT_TRUE(remove_dir_if_exists(dir / "missing").ok());
    EXPECT_EQ(names(), std::vector<std::string>{});
}

} // namespace
} // namespace vmq
