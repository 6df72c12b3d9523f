/*
 * Checks which manifest entries an update has to fetch, given the entries already installed. The
 * table tests the decision for one entry: vmq::hashes_by_path turns the installed list into a
 * lookup, and vmq::needs_fetch holds the wanted hash against it. The last test runs
 * vmq::plan_update on whole lists and checks the fetch list's order and what vmq::not_in_fetch_set
 * leaves over.
 */
#include "engine/update_plan.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

vmq::FileEntry entry(std::string path, std::string sha) {
    return vmq::FileEntry{std::move(path), 1, std::move(sha), std::nullopt};
}

struct FetchRow {
    const char* name;
    std::vector<vmq::FileEntry> installed;
    vmq::FileEntry wanted;
    bool fetch;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const FetchRow& row, std::ostream* out) {
    *out << row.name;
}

// When a manifest entry counts as already in place.
const FetchRow kFetch[] = {
    {"same_hash", {entry("a", "ab")}, entry("a", "ab"), false},
    {"not_installed", {entry("b", "ab")}, entry("a", "ab"), true},
    {"other_hash", {entry("a", "cd")}, entry("a", "ab"), true},
    {"letter_case_differs", {entry("a", "AB")}, entry("a", "ab"), true},
    {"later_repeat_wins", {entry("a", "ab"), entry("a", "cd")}, entry("a", "ab"), true},
    {"both_without_hash", {entry("a", "")}, entry("a", ""), true},
    {"manifest_without_hash", {entry("a", "ab")}, entry("a", ""), true},
    {"installed_without_hash", {entry("a", "")}, entry("a", "ab"), true},
};

class NeedsFetchTest : public ::testing::TestWithParam<FetchRow> {};

TEST_P(NeedsFetchTest, DecidesFromTheInstalledHash) {
    // When a path is installed twice the lookup keeps the later hash: ab then cd leaves cd, so a
    // wanted ab is fetched. Letter case counts too, so AB does not match ab.
    EXPECT_EQ(vmq::needs_fetch(GetParam().wanted, vmq::hashes_by_path(GetParam().installed)),
              GetParam().fetch);
}

INSTANTIATE_TEST_SUITE_P(Plan, NeedsFetchTest, ::testing::ValuesIn(kFetch),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PlanUpdate, KeepsManifestOrder) {
    const std::vector<vmq::FileEntry> manifest = {entry("c", "3"), entry("a", "1"), entry("b", "2")};
    // c is not installed and b has hash 0 instead of 2, so both are fetched, while a matches. z
    // and y are installed only and must not enter the fetch list.
    const std::vector<vmq::FileEntry> installed = {entry("z", "9"), entry("a", "1"), entry("y", "8"),
                                                   entry("b", "0")};
    const auto plan = vmq::plan_update(manifest, installed);
    // Stops the test before the indexing below could read past the end of a shorter list.
    ASSERT_EQ(plan.to_fetch.size(), 2u);
    EXPECT_EQ(plan.to_fetch[0].path, "c");
    EXPECT_EQ(plan.to_fetch[1].path, "b");
    EXPECT_EQ(vmq::not_in_fetch_set(manifest, plan.to_fetch), (std::vector<vmq::FileEntry>{entry("a", "1")}));
}

} // namespace
