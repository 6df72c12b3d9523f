#include "engine/hash.h"
#include "engine/markers.h"
#include "support/test_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::read_file;
using vmq::test::write_file;

std::vector<std::string> paths_of(const std::vector<vmq::FileEntry>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.path);
    return out;
}

class MarkersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "game");
        game_ = dir_ / "game";
    }

    vmq::test::TempDir temp_{"vmq-markers"};
    fs::path dir_ = temp_.path();
    fs::path game_;
};

struct PrecedenceRow {
    const char* name;
    std::optional<std::string> installed; // ".vmq-installed.json"; none: absent
    std::optional<std::string> game;      // ".vmq-game.json"; none: absent
    std::vector<std::string> expected;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const PrecedenceRow& row, std::ostream* out) {
    *out << row.name;
}

const std::string kGameWithB = R"({"slug":"s","version":"1","files":[{"path":"b","size":2,"sha256":""}]})";

// Which list every reader of "what is installed" gets.
const PrecedenceRow kPrecedence[] = {
    {"installed list wins", R"([{"path":"a","size":1,"sha256":"x"}])", kGameWithB, {"a"}},
    {"empty installed list falls back", "[]", kGameWithB, {"b"}},
    {"damaged installed list falls back", R"([{"path":"a","size":1)", kGameWithB, {"b"}},
    {"missing installed list falls back", std::nullopt, kGameWithB, {"b"}},
    {"marker with no files gives nothing", "[]", R"({"slug":"s","version":"1","files":[]})", {}},
    {"damaged marker gives nothing", std::nullopt, R"({"slug":"s","version":"1"})", {}},
    {"no markers give nothing", std::nullopt, std::nullopt, {}},
};

class PrecedenceTable : public MarkersTest, public ::testing::WithParamInterface<PrecedenceRow> {};

TEST_P(PrecedenceTable, ReadsTheTrustedList) {
    const PrecedenceRow& row = GetParam();
    if (row.installed)
        write_file(game_ / ".vmq-installed.json", *row.installed);
    if (row.game)
        write_file(game_ / ".vmq-game.json", *row.game);
    EXPECT_EQ(paths_of(vmq::read_installed_files(game_)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Markers, PrecedenceTable, ::testing::ValuesIn(kPrecedence),
                         [](const ::testing::TestParamInfo<PrecedenceRow>& row) {
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(MarkersTest, MarkersAreWrittenCompactAndReadBack) {
    const std::vector<vmq::FileEntry> files = {
        {"game/a.rpa", 10, "aa", std::vector<vmq::DeltaEntry>{{"old", "p/a.zst", 3}}},
        {"lib/b", 0, "", std::nullopt},
    };
    ASSERT_TRUE(vmq::write_installed_marker(game_, files).ok());
    ASSERT_TRUE(vmq::write_game_marker(game_, "s", "1.2", "mac", files).ok());
    EXPECT_EQ(
        read_file(game_ / ".vmq-installed.json"),
        R"([{"path":"game/a.rpa","size":10,"sha256":"aa","deltas":[{"fromSha256":"old","patchUrl":"p/a.zst",)"
        R"("patchSize":3}]},{"path":"lib/b","size":0,"sha256":""}])");
    const auto marker = vmq::read_game_marker(game_);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->slug, "s");
    EXPECT_EQ(marker->version, "1.2");
    EXPECT_EQ(marker->platform, "mac");
    EXPECT_EQ(marker->files, files);
    EXPECT_FALSE(fs::exists(game_ / ".vmq-game.json.tmp"));
}

// The journal an update appends to: its entries replace those of the marker by
// path, a listed file noted as about to be replaced stays listed with its hash
// unknown until an entry for it follows, a line cut short by a kill spoils
// nothing, and a journal tied to another list than the marker's adds nothing.
struct JournalRow {
    const char* name;
    std::string journal;
    std::vector<std::pair<std::string, std::string>> expected; // path, sha256
};

const JournalRow kJournal[] = {
    {"entries replace and add",
     "{\"path\":\"a\",\"size\":2,\"sha256\":\"a2\"}\n{\"path\":\"c\",\"size\":1,\"sha256\":\"c1\"}\n",
     {{"a", "a2"}, {"b", "b1"}, {"c", "c1"}}},
    {"a file about to be replaced stays with its hash unknown",
     "\"a\"\n\"b\"\n{\"path\":\"b\",\"size\":2,\"sha256\":\"b2\"}\n\"c\"\n",
     {{"a", ""}, {"b", "b2"}}},
    {"a journal tied to another list adds nothing",
     "{\"extends\":\"" + std::string(64, '0') + "\"}\n\"a\"\n{\"path\":\"b\",\"size\":2,\"sha256\":\"b2\"}\n",
     {{"a", "a1"}, {"b", "b1"}}},
    {"a line cut short is ignored",
     "{\"path\":\"a\",\"size\":2,\"sha256\":\"a2\"}\n{\"path\":\"b\",\"si",
     {{"a", "a2"}, {"b", "b1"}}},
    {"a line that does not parse is ignored", "{\"path\":\"a\"}\n[1]\n", {{"a", "a1"}, {"b", "b1"}}},
};

class JournalTable : public MarkersTest, public ::testing::WithParamInterface<JournalRow> {};

TEST_P(JournalTable, AddsToTheMarker) {
    ASSERT_TRUE(vmq::write_installed_marker(game_, {{"a", 1, "a1", {}}, {"b", 1, "b1", {}}}).ok());
    write_file(game_ / ".vmq-installed.journal", GetParam().journal);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& e : vmq::read_installed_files(game_))
        listed.emplace_back(e.path, e.sha256);
    EXPECT_EQ(listed, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Markers, JournalTable, ::testing::ValuesIn(kJournal),
                         [](const ::testing::TestParamInfo<JournalRow>& row) {
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Appending ends a line a kill cut short first, and writing the marker folds the
// journal away, so its lines never add to a list written after them.
TEST_F(MarkersTest, JournalIsAppendedAndFoldedIntoTheMarker) {
    ASSERT_TRUE(vmq::write_installed_marker(game_, {{"a", 1, "a1", {}}}).ok());
    write_file(game_ / ".vmq-installed.journal", "{\"path\":\"a\",\"si");
    ASSERT_TRUE(vmq::journal_replacing(game_, {"a"}).ok());
    EXPECT_EQ(vmq::read_installed_files(game_), (std::vector<vmq::FileEntry>{{"a", 1, "", std::nullopt}}));
    ASSERT_TRUE(
        vmq::journal_installed(game_, {{"a", 2, "a2", std::vector<vmq::DeltaEntry>{{"x", "p", 1}}}}).ok());
    EXPECT_EQ(vmq::read_installed_files(game_), (std::vector<vmq::FileEntry>{{"a", 2, "a2", std::nullopt}}));
    ASSERT_TRUE(vmq::write_installed_marker(game_, {{"b", 1, "b1", {}}}).ok());
    EXPECT_FALSE(fs::exists(game_ / ".vmq-installed.journal"));
    EXPECT_EQ(vmq::read_installed_files(game_), (std::vector<vmq::FileEntry>{{"b", 1, "b1", std::nullopt}}));
}

// A new list is written before the journal goes. A kill between the two leaves
// the new list beside a journal begun over the old one, which then adds nothing:
// the new list's facts (here, a file found corrupted) are never undone by older
// lines, also when the new list's text is the old one's.
TEST_F(MarkersTest, JournalNeverAddsToAListWrittenAfterIt) {
    const std::vector<vmq::FileEntry> old_list = {{"a", 1, "", {}}, {"b", 1, "b1", {}}};
    for (const bool same_text : {false, true}) {
        fs::remove(game_ / ".vmq-installed.journal");
        ASSERT_TRUE(vmq::write_installed_marker(game_, old_list).ok());
        ASSERT_TRUE(vmq::journal_installed(game_, {{"a", 1, "a1", {}}}).ok());
        ASSERT_TRUE(vmq::journal_replacing(game_, {"b"}).ok());
        const std::string journal = read_file(game_ / ".vmq-installed.journal");
        const std::vector<vmq::FileEntry> new_list =
            same_text ? old_list : std::vector<vmq::FileEntry>{{"a", 1, "", {}}, {"b", 1, "b2", {}}};
        ASSERT_TRUE(vmq::write_installed_marker(game_, new_list).ok());
        EXPECT_FALSE(fs::exists(game_ / ".vmq-installed.journal"));
        // The kill before the journal's removal.
        write_file(game_ / ".vmq-installed.journal", journal);
        std::vector<vmq::FileEntry> expected = new_list;
        for (auto& entry : expected)
            entry.deltas = std::nullopt;
        EXPECT_EQ(vmq::read_installed_files(game_), expected) << same_text;
    }
}

// A resumed update notes again only what it has not noted since its last list:
// the journal does not grow with each restart.
TEST_F(MarkersTest, NotedPathsAreNotNotedAgain) {
    ASSERT_TRUE(vmq::write_installed_marker(game_, {{"a", 1, "a1", {}}, {"b", 1, "b1", {}}}).ok());
    ASSERT_TRUE(vmq::journal_replacing(game_, {"a", "b"}).ok());
    const std::string journal = read_file(game_ / ".vmq-installed.journal");
    for (int restart = 0; restart < 3; ++restart) {
        const vmq::InstalledState state = vmq::read_installed_state(game_);
        std::unordered_set<std::string> noted(state.noted.begin(), state.noted.end());
        ASSERT_TRUE(vmq::journal_replacing(game_, {"a", "b"}, &noted).ok());
    }
    EXPECT_EQ(read_file(game_ / ".vmq-installed.journal"), journal);
}

// A journal far longer than its list could need (planted, or grown by a fault) is
// not read: every listed hash becomes unknown, and the list says it was folded.
TEST_F(MarkersTest, JournalLongerThanTheListCouldNeedIsFolded) {
    ASSERT_TRUE(vmq::write_installed_marker(game_, {{"a", 1, "a1", {}}, {"b", 1, "b1", {}}}).ok());
    {
        std::ofstream journal(game_ / ".vmq-installed.journal");
        journal << "{\"path\":\"a\",\"size\":1,\"sha256\":\"a2\"}\n";
    }
    fs::resize_file(game_ / ".vmq-installed.journal", std::uintmax_t{512} << 20);
    const vmq::InstalledState state = vmq::read_installed_state(game_);
    EXPECT_TRUE(state.folded);
    EXPECT_EQ(state.files, (std::vector<vmq::FileEntry>{{"a", 1, "", {}}, {"b", 1, "", {}}}));
    // Neither a FIFO nor a link is read through.
    fs::remove(game_ / ".vmq-installed.journal");
    ASSERT_EQ(::mkfifo((game_ / ".vmq-installed.journal").c_str(), 0600), 0);
    EXPECT_EQ(vmq::read_installed_files(game_),
              (std::vector<vmq::FileEntry>{{"a", 1, "a1", std::nullopt}, {"b", 1, "b1", std::nullopt}}));
}

TEST_F(MarkersTest, WritersDoNotCreateTheFolder) {
    EXPECT_EQ(vmq::write_installed_marker(dir_ / "absent", {}).error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(vmq::write_game_marker(dir_ / "absent", "s", "1", "pc", {}).error(),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// A tree with what real install folders end up holding.
TEST_F(MarkersTest, ScanListsRegularFilesOnly) {
    fs::create_directories(game_ / "game" / "saves");
    fs::create_directories(dir_ / "elsewhere");
    write_file(game_ / "run.sh", "#!/bin/sh\n");
    write_file(game_ / "game" / "a.rpa", "12345");
    write_file(game_ / "game" / ".vmq-game.json", "{}"); // nested marker is a game file
    write_file(game_ / ".vmq-game.json", "{}");
    write_file(game_ / ".vmq-installed.json", "[]");
    write_file(game_ / "locked", "xyz");
    fs::permissions(game_ / "locked", fs::perms::none);
    write_file(dir_ / "elsewhere" / "linked.txt", "ab");
    fs::create_directory_symlink(dir_ / "elsewhere", game_ / "game" / "extra");
    fs::create_symlink(game_ / "gone", game_ / "broken");
    fs::create_directory_symlink(game_, game_ / "game" / "saves" / "loop");
    write_file(game_ / std::string("bad\xff"
                                   "name"),
               "");

    auto scanned = vmq::scan_install_files(game_);
    ASSERT_TRUE(scanned.ok()) << scanned.error();
    auto files = scanned.value();
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    const std::vector<vmq::FileEntry> expected = {
        {"bad\xef\xbf\xbdname", 0, "", std::nullopt},
        {"game/.vmq-game.json", 2, "", std::nullopt},
        {"game/a.rpa", 5, "", std::nullopt},
        {"game/extra/linked.txt", 2, "", std::nullopt},
        {"locked", 3, "", std::nullopt},
        {"run.sh", 10, "", std::nullopt},
    };
    EXPECT_EQ(files, expected);
}

// File names are bytes; the markers hold them as UTF-8 with one U+FFFD for each
// maximal invalid run, as every standard decoder shows them.
TEST_F(MarkersTest, ScanTurnsInvalidNamesIntoReplacementCharacters) {
    const std::string R = "\xef\xbf\xbd";
    struct Row {
        std::string name;
        std::string listed;
    };
    const Row rows[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae"},
        {"a\xff"
         "b",
         "a" + R + "b"},
        {"a\xe2\x82", "a" + R},                     // cut short at the end: one
        {"a\xe2\x82z", "a" + R + "z"},              // cut short before an ASCII byte: one
        {"a\xc0\xaf", "a" + R + R},                 // overlong two-byte form
        {"a\xe0\x80\xafz", "a" + R + R + R + "z"},  // overlong three-byte form
        {"a\xed\xa0\x80", "a" + R + R + R},         // surrogate
        {"a\xf4\x90\x80\x80", "a" + R + R + R + R}, // past U+10FFFF
        {"a\x80\x80", "a" + R + R},                 // stray continuation bytes
    };
    for (const Row& row : rows) {
        fs::remove_all(game_);
        fs::create_directories(game_);
        write_file(game_ / row.name, "");
        auto scanned = vmq::scan_install_files(game_);
        ASSERT_TRUE(scanned.ok()) << scanned.error();
        EXPECT_EQ(paths_of(scanned.value()), std::vector<std::string>{row.listed}) << row.listed;
    }
}

TEST_F(MarkersTest, ScanOfMissingFolderFails) {
    auto scanned = vmq::scan_install_files(dir_ / "absent");
    ASSERT_FALSE(scanned.ok());
    EXPECT_EQ(scanned.error(), "No such file or directory (os error 2)");
}

// Files are opened by the names the scan found, bytes and all; one that cannot
// be read is left out instead of emptying the whole list.
TEST_F(MarkersTest, HashFoundFilesOpensRawNamesAndSkipsUnreadableOnes) {
    write_file(game_ / "a", "abc");
    write_file(game_ / "partie-\xe9t\xe9.save", "abc");
    write_file(game_ / "gone", "abc");
    auto scanned = vmq::scan_install_folder(game_);
    ASSERT_TRUE(scanned.ok()) << scanned.error();
    fs::remove(game_ / "gone");
    auto hashed = vmq::hash_found_files(game_, std::move(scanned).value());
    std::sort(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::vector<vmq::FileEntry> expected = {
        {"a", 3, abc, std::nullopt},
        {"partie-\xef\xbf\xbdt\xef\xbf\xbd.save", 3, abc, std::nullopt},
    };
    EXPECT_EQ(hashed, expected);
}

} // namespace
