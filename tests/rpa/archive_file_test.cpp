// Game files read from loose files and from RPA archives whose indexes Python's
// pickle wrote (tests/fixtures/make_rpa.py, one install folder per case).

#include "rpa/archive_file.h"
#include "rpa/rpa_fixtures.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::bytes_of;
using vmq::test::member_content;
using vmq::test::rpa_fixtures;

using Bytes = std::optional<std::vector<std::uint8_t>>;

Bytes read(const std::string& install, std::string_view path) {
    return vmq::read_archive_file(rpa_fixtures() / install, "images.rpa", path);
}

struct Lookup {
    std::string_view request;
    Bytes expected;
};

// The same members in every archive of the standard set, whatever wrote it.
const Lookup kStandard[] = {
    {"images/hero.png", member_content("images/hero.png")},
    {"Images\\Hero.PNG", member_content("images/hero.png")},
    {"images/characters/eileen.png", member_content("images/Characters/Eileen.png")},
    {"\u039f\u03b4\u03bf\u03c2/A.PNG", member_content("\u039f\u0394\u039f\u03a3/a.png")},
    {"images/big.bin", member_content("images/big.bin", 20000)},
    {"images/text-prefix.png",
     [] {
         auto b = bytes_of("\u00e9t\u00e9");
         const auto rest = member_content("images/text-prefix.png");
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
     }()},
    {"images/missing.png", std::nullopt},
    // ".." is refused before the archive is asked, though it holds the name
    {"x/../images/hero.png", std::nullopt},
    {"/images/hero.png", std::nullopt},
};

class StandardArchiveTest : public ::testing::TestWithParam<std::string> {};

TEST_P(StandardArchiveTest, ReadsEveryMember) {
    for (const Lookup& l : kStandard)
        EXPECT_EQ(read(GetParam(), l.request), l.expected) << l.request;
}

// Protocols 2 and 5; Python 2 engines (LONG1 offsets, single-byte strings); a key
// above 2^63, so that the stored integers are negative.
INSTANTIATE_TEST_SUITE_P(Writers, StandardArchiveTest,
                         ::testing::Values("p2", "p5", "old-engine", "signed-key", "linked-game"));

std::vector<std::uint8_t> prefixed() {
    auto b = bytes_of("PREFIX");
    const auto rest = member_content("images/prefixed.png");
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// A byte-string prefix is part of the content. Python 3 writes bytes at protocol 2
// as a call (_codecs.encode), which is inert here: such a prefix counts as no
// bytes, and the member's length then reaches into the bytes after it.
TEST(ArchiveFileTest, BytePrefixes) {
    for (const std::string install : {"p5", "old-engine", "signed-key"})
        EXPECT_EQ(read(install, "images/prefixed.png"), prefixed()) << install;
    const auto p2 = read("p2", "images/prefixed.png");
    ASSERT_TRUE(p2.has_value());
    const auto stored = member_content("images/prefixed.png");
    EXPECT_EQ(p2->size(), prefixed().size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), p2->begin()));
}

TEST(ArchiveFileTest, LooseFileWinsOverTheMember) {
    EXPECT_EQ(read("p2", "images/loose.png"), bytes_of("loose file"));
    EXPECT_EQ(read("p5", "Images/Loose.png"), member_content("images/loose.png"))
        << "the loose file's name is not folded, the member's is";
}

// A NUL byte would end the loose file's name early: refused like "..".
TEST(ArchiveFileTest, NulInThePathIsRefused) {
    EXPECT_EQ(read("p2", std::string_view("images/loose.png\0.bin", 21)), std::nullopt);
    EXPECT_EQ(read("p5", std::string_view("images/hero.png\0", 16)), std::nullopt);
}

TEST(ArchiveFileTest, LooseFileIsReadWithoutAnArchive) {
    EXPECT_EQ(vmq::read_archive_file(rpa_fixtures() / "p2", "none.rpa", "images/loose.png"),
              bytes_of("loose file"));
    EXPECT_EQ(vmq::read_archive_file(rpa_fixtures() / "p2", "none.rpa", "images/hero.png"), std::nullopt);
    EXPECT_EQ(vmq::read_archive_file(rpa_fixtures() / "p2", "../p2/game/images.rpa", "images/hero.png"),
              std::nullopt);
}

struct HeaderCase {
    std::string install;
    bool readable;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.install;
}

class HeaderFormTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFormTest, ReadsOrRefuses) {
    const Bytes got = read(GetParam().install, "images/hero.png");
    EXPECT_EQ(got, GetParam().readable ? Bytes(member_content("images/hero.png")) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderFormTest,
                         ::testing::Values(HeaderCase{"two-words", true}, HeaderCase{"four-words", true},
                                           HeaderCase{"plus-and-zeros", true},
                                           HeaderCase{"tabs-and-cr", true}, HeaderCase{"bad-key-word", false},
                                           // archives read at most 64 bytes of header
                                           HeaderCase{"long-header", false}, HeaderCase{"garbage", false}));

TEST(ArchiveFileTest, LaterDuplicateInByteOrderWins) {
    EXPECT_EQ(read("duplicates", "images/hero.png"), member_content("images/hero.png"));
}

// Entries of the wrong shape are skipped; entries outside the file find nothing.
TEST(ArchiveFileTest, EntryShapesAndBounds) {
    EXPECT_EQ(read("shapes", "images/hero.png"), member_content("images/hero.png"));
    for (const char* name :
         {"two-items.png", "floats.png", "huge.png", "not-a-list.png", "empty-list.png", "bytes-name.png",
          "beyond.png", "too-long.png", "prefix-longer.png", "at-end.png"})
        EXPECT_EQ(read("shapes", name), std::nullopt) << name;
}

// Python would create a file while unpickling these indexes; here the payloads
// are inert values and the ordinary members read as usual.
TEST(ArchiveFileTest, PayloadsRunNothing) {
    for (const std::string install : {"payload-p2", "payload-p5"}) {
        EXPECT_EQ(read(install, "images/hero.png"), member_content("images/hero.png")) << install;
        EXPECT_EQ(read(install, "images/evil-prefix.png"), bytes_of("after")) << install;
        EXPECT_EQ(read(install, "evil.png"), std::nullopt) << install;
        EXPECT_EQ(read(install, "thing.png"), std::nullopt) << install;
        EXPECT_FALSE(fs::exists(rpa_fixtures() / install / "created-by-payload")) << install;
    }
}

// Deep values decode and are freed without recursion; past the stack and mark
// bounds, and past the inflated-size cap, the index is refused.
TEST(ArchiveFileTest, DeepAndLargeIndexes) {
    EXPECT_EQ(read("deep-lists", "images/hero.png"), member_content("images/hero.png"));
    EXPECT_EQ(read("deep-memo", "images/hero.png"), member_content("images/hero.png"));
    EXPECT_EQ(read("deeper-than-stack", "images/hero.png"), std::nullopt);
    EXPECT_EQ(read("marks-too-deep", "images/hero.png"), std::nullopt);
    EXPECT_EQ(read("inflates-past-cap", "images/hero.png"), std::nullopt);
}

TEST(GameFolderTest, FoundUpToSixLevelsDown) {
    EXPECT_EQ(read("nested-3", "images/hero.png"), member_content("images/hero.png"));
    EXPECT_EQ(read("nested-7", "images/hero.png"), std::nullopt);
    EXPECT_EQ(vmq::game_folder_of(rpa_fixtures() / "nested-3"), rpa_fixtures() / "nested-3/a/b/game");
    EXPECT_EQ(vmq::game_folder_of(rpa_fixtures() / "nested-7"), rpa_fixtures() / "nested-7/game");
    EXPECT_EQ(vmq::find_game_folder(rpa_fixtures() / "nested-3", 2), std::nullopt);
    EXPECT_EQ(vmq::find_game_folder(rpa_fixtures() / "nested-3", 3), rpa_fixtures() / "nested-3/a/b/game");
    EXPECT_EQ(vmq::find_game_folder(rpa_fixtures() / "nested-3", 0), std::nullopt);
}

TEST(ArchiveFileTest, CachedReadsGiveTheSameAnswers) {
    vmq::ArchiveIndexCache cache;
    for (const std::string install : {"p2", "p5", "shapes", "garbage", "deeper-than-stack"}) {
        for (const Lookup& l : kStandard) {
            EXPECT_EQ(vmq::read_archive_file(rpa_fixtures() / install, "images.rpa", l.request, cache),
                      read(install, l.request))
                << install << " " << l.request;
        }
    }
}

// An index naming more members than the bound is refused in a sentence: counted
// when it decodes within the decoder's room, or stopped by that room when it
// would need more.
TEST(ArchiveIndexBound, IndexNamingTooManyMembersIsRefused) {
    struct Row {
        std::size_t max_members;
        bool read;
        std::string refused;
    };
    const Row rows[] = {
        {3000, true, ""},
        {2999, false, "its index names 3000 members; the launcher reads at most 2999"},
        {1000, false, "its index names more than 1000 members; the launcher reads at most 1000"},
    };
    const fs::path archive = rpa_fixtures() / "many" / "game" / "images.rpa";
    for (const Row& row : rows) {
        const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string refused;
        const auto index = vmq::read_archive_index(fd, fs::file_size(archive), row.max_members, &refused);
        ::close(fd);
        EXPECT_EQ(index.has_value(), row.read) << row.max_members;
        if (index)
            EXPECT_EQ(index->size(), 3000u);
        EXPECT_EQ(refused, row.refused);
    }
}

} // namespace
