/*
 * Pins the temporary names planned for each game file, one for a full download and one for a
 * patch, both in the target's own folder. Each row feeds the path lists of the new and the
 * previous version to vmq::plan_staging_names, then looks up both names by the target's full path.
 * The test itself puts no files on disk: what counts as taken comes from the two lists and from
 * names handed out earlier in the same plan.
 */
#include "engine/staging_names.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kFolder = "/games/moonlit/pc";

// Size and hash are the same for each entry, so only the paths and their order can affect the
// plan.
std::vector<vmq::FileEntry> entries(const std::vector<std::string>& paths) {
    std::vector<vmq::FileEntry> list;
    for (const std::string& path : paths)
        list.push_back(vmq::FileEntry{path, 1, "", std::nullopt});
    return list;
}

struct Staged {
    std::string target;
    std::string download;
    std::string patch;
};

struct NamingRow {
    const char* name;
    std::vector<std::string> manifest;
    std::vector<std::string> previous;
    std::vector<Staged> expected;
};

void PrintTo(const NamingRow& row, std::ostream* out) {
    *out << row.name;
}

// Adding .part would make 259 bytes, over the usual 255-byte limit for a file name on Linux. It
// must be defined before kNaming, which reads it during initialization in order of definition.
const std::string kLong = std::string(250, 'n') + ".rpa"; // 254 bytes: no suffix fits

// Names taken by the game's files, the version before and earlier plans, in
// manifest order; a resume must find the same names again, so each row pins them.
const NamingRow kNaming[] = {
    {"plain", {"game/a.rpa"}, {}, {{"game/a.rpa", "game/a.rpa.part", "game/a.rpa.delta.part"}}},
    {"game_ships_the_part_name",
     {"a", "a.part"},
     {},
     {{"a", "a.1.part", "a.delta.part"}, {"a.part", "a.part.part", "a.part.delta.part"}}},
    {"previous_version_holds_it", {"a"}, {"a.part", "a.1.part"}, {{"a", "a.2.part", "a.delta.part"}}},
    {"patch_name_of_one_is_download_name_of_next",
     {"a", "a.delta"},
     {},
     {{"a", "a.part", "a.delta.part"}, {"a.delta", "a.delta.1.part", "a.delta.delta.part"}}},
    {"same_pair_the_other_way",
     {"a.delta", "a"},
     {},
     {{"a.delta", "a.delta.part", "a.delta.delta.part"}, {"a", "a.part", "a.1.delta.part"}}},
    {"numbered_name_is_a_plain_name_later",
     {"a", "a.1"},
     {"a.part"},
     {{"a", "a.1.part", "a.delta.part"}, {"a.1", "a.1.1.part", "a.1.delta.part"}}},
    {"listed_twice", {"a", "a"}, {}, {{"a", "a.part", "a.delta.part"}}},
    {"too_long_for_a_suffix",
     {"game/" + kLong},
     {},
     {{"game/" + kLong, "game/" + vmq::fitting_name("", kLong, ".part"),
       "game/" + vmq::fitting_name("", kLong, ".delta.part")}}},
    {"short_form_taken",
     {"game/" + kLong},
     {"game/" + vmq::fitting_name("", kLong, ".part")},
     {{"game/" + kLong, "game/" + vmq::fitting_name("", kLong, ".1.part"),
       "game/" + vmq::fitting_name("", kLong, ".delta.part")}}},
};

class StagingNaming : public ::testing::TestWithParam<NamingRow> {};

// With a.part and a.1.part in the previous version, a downloads to a.2.part while its patch keeps
// a.delta.part, so the two are numbered separately. With a listed before a.delta, a takes
// a.delta.part for its patch, and a.delta has to download to a.delta.1.part.
TEST_P(StagingNaming, TakesTheFirstFreeNameInManifestOrder) {
    const NamingRow& row = GetParam();
    const vmq::StagingNames names =
        vmq::plan_staging_names(kFolder, entries(row.manifest), entries(row.previous), {});
    for (const Staged& staged : row.expected) {
        const std::filesystem::path target = kFolder / staged.target;
        EXPECT_EQ(vmq::download_staging(names, target), kFolder / staged.download) << staged.target;
        EXPECT_EQ(vmq::patch_staging(names, target), kFolder / staged.patch) << staged.target;
    }
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, StagingNaming, ::testing::ValuesIn(kNaming),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
