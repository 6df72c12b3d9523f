// The version of a game folder, from a scripts.rpa whose index Python's pickle
// wrote and whose options script is a compiled-script container
// (tests/fixtures/make_rpa.py).

#include "renpy/game_version.h"
#include "rpa/archive_file.h"
#include "rpa/rpa_fixtures.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using vmq::test::rpa_fixtures;

struct Row {
    std::string folder;
    std::optional<std::string> version;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.folder;
}

const Row kFolders[] = {
    {"version", "2.0.1"},
    {"version-p5", "2.0.1"},
    {"version-old-engine", "2.0.1"},
    {"version-prefix", "2.0.1"}, // the container starts in the entry's prefix
    // translations, screens and entries that are no list are passed over
    {"version-passed-over", "2.0.1"},
    // the first fitting entry decides, though it holds no integers
    {"version-first-decides", std::nullopt},
    {"version-two-slot1", "3.1.4"},
    {"version-no-slot0", "4.5"},
    {"version-no-slot1", std::nullopt},
    {"version-no-magic", std::nullopt},
    {"version-none", std::nullopt},
    {"version-long-header", "2.0.1"},
    {"p2", std::nullopt},       // no scripts.rpa
    {"nested-3", std::nullopt}, // no search for a nested game folder
    {"missing", std::nullopt},
};

class GameVersionTest : public ::testing::TestWithParam<Row> {};

TEST_P(GameVersionTest, ReadsTheOptions) {
    EXPECT_EQ(vmq::read_game_version(rpa_fixtures() / GetParam().folder), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Folders, GameVersionTest, ::testing::ValuesIn(kFolders));

// The same long header line that the version reader takes, an archive refuses.
TEST(GameVersionTest, LongHeaderOnlyForVersions) {
    EXPECT_EQ(vmq::read_archive_file(rpa_fixtures() / "version-long-header", "scripts.rpa", "options.rpyc"),
              std::nullopt);
    EXPECT_NE(vmq::read_archive_file(rpa_fixtures() / "version", "scripts.rpa", "options.rpyc"),
              std::nullopt);
}

struct Scan {
    std::string data;
    std::optional<std::string> version;
};

void PrintTo(const Scan& s, std::ostream* os) {
    *os << s.data;
}

const Scan kScans[] = {
    {R"(v = "1.0")", "1.0"},
    {R"("10.20.30")", "10.20.30"},
    {R"("1.")", std::nullopt},
    {R"(".5")", std::nullopt},
    {R"("10")", std::nullopt},
    {R"("")", std::nullopt},
    {R"("1..2")", "1..2"},
    // the closing quote of a failed try opens the next one
    {R"(x"abc"1.2")", "1.2"},
    {R"("a" "2.0")", "2.0"},
    {R"("1.2" "3.4")", "1.2"},
    // a run that reaches the end of the data is no version
    {R"(x "1.2)", std::nullopt},
    {R"(")", std::nullopt},
    {R"("1.2a")", std::nullopt},
};

class VersionScanTest : public ::testing::TestWithParam<Scan> {};

TEST_P(VersionScanTest, FindsTheFirstQuotedVersion) {
    const std::string& data = GetParam().data;
    EXPECT_EQ(vmq::find_quoted_version({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}),
              GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionScanTest, ::testing::ValuesIn(kScans));

} // namespace
