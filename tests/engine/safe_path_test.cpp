/*
 * Pins two path checks by exact outcome: vmq::safe_join, which puts a relative text under a base
 * or refuses it with an empty optional, and vmq::check_folder_argument, which accepts a full
 * folder path or returns a sentence saying why not. The join rows run as separate parameterized
 * cases, so a failure points at one input. The folder rows run in one loop with non-fatal checks,
 * so a wrong row does not hide the ones after it.
 */
#include "engine/safe_path.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct Row {
    std::string input;
    std::optional<std::string> joined; // under the base "base"; none when refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
void PrintTo(const Row& row, std::ostream* os) {
    *os << '"' << row.input << '"';
}

// Every text that can reach the file system from outside goes through this table's rules.
const Row kRows[] = {
    // ordinary paths; backslashes are separators
    {"a", "base/a"},
    {"a/b/c.rpa", "base/a/b/c.rpa"},
    {"a\\b\\c.rpa", "base/a/b/c.rpa"},
    {"a\\b/c", "base/a/b/c"},
    // empty parts and later "." parts are skipped
    {"a//b/", "base/a/b"},
    {"a/./b", "base/a/b"},
    {"a/.", "base/a"},
    // names that only look special
    {"...", "base/..."},
    {"a/.../b", "base/a/.../b"},
    {"a..b", "base/a..b"},
    {".hidden/x", "base/.hidden/x"},
    {"..x", "base/..x"},
    {"ab:c", "base/ab:c"},
    {"1:x", "base/1:x"},
    {"a/bc:d", "base/a/bc:d"},
    // refused
    {"", std::nullopt},
    {"/", std::nullopt},
    {"/etc/passwd", std::nullopt},
    {"\\etc\\passwd", std::nullopt},
    {"\\\\server\\share", std::nullopt},
    {".", std::nullopt},
    {"./a", std::nullopt},
    {".\\a", std::nullopt},
    {"..", std::nullopt},
    {"../a", std::nullopt},
    {"a/../b", std::nullopt},
    {"a/..", std::nullopt},
    {"a\\..\\..\\b", std::nullopt},
    {"C:", std::nullopt},
    {"c:/windows", std::nullopt},
    {"C:evil", std::nullopt},
    {"a/D:/b", std::nullopt},
    {"a\\z:x", std::nullopt},
    {"a/b:c", std::nullopt},
};

class SafeJoinTest : public ::testing::TestWithParam<Row> {};

// One letter and a colon at the start of a part count as a drive: a/b:c is refused, while a/bc:d
// and 1:x join as plain names.
TEST_P(SafeJoinTest, JoinsOrRefuses) {
    const Row& row = GetParam();
    const auto joined = vmq::safe_join("base", row.input);
    // The message dereferences joined only when the check fails, which is when it holds a path;
    // the return keeps *row.joined from being read while empty.
    if (!row.joined) {
        EXPECT_FALSE(joined.has_value()) << joined->string();
        return;
    }
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->string(), *row.joined);
}

INSTANTIATE_TEST_SUITE_P(Table, SafeJoinTest, ::testing::ValuesIn(kRows));

TEST(SafeJoin, BackslashAndSlashFormsAgree) {
    EXPECT_EQ(vmq::safe_join("/x", "game\\lib\\a.so"), vmq::safe_join("/x", "game/lib/a.so"));
}

// A folder named by the pages: full path, no "." or ".." parts, no control
// characters; empty parts pass.
TEST(CheckFolderArgument, AcceptsOnlyFullPlainPaths) {
    struct FolderRow {
        std::string folder;
        std::string error; // empty: accepted
    };
    const std::string dots = R"( is given with "." or ".." parts, so the launcher does not use it.)";
    // The NUL row passes its length, 6, since a plain literal would end at the NUL. The last row
    // is relative and also holds U+001B, yet expects the control character error, so that check
    // has to win over the full path check.
    const FolderRow rows[] = {
        {"/home/u/Games/moonlit/pc", ""},
        {"/home/u/Games/moonlit/pc/", ""},
        {"/home//u/...", ""},
        {"/home/u/.games/a..b", ""},
        {"/", ""},
        {"", "The folder  is not given by its full path, so the launcher does not use it."},
        {"Games/pc", "The folder Games/pc is not given by its full path, so the launcher does not use it."},
        {"/g/moonlit/../../outside/pc", "The folder /g/moonlit/../../outside/pc" + dots},
        {"/g/./pc", "The folder /g/./pc" + dots},
        {"/g/pc/.", "The folder /g/pc/." + dots},
        {"/g/..", "The folder /g/.." + dots},
        {std::string("/g\0/pc", 6),
         "A folder's path holds the control character U+0000, so the launcher does not use it."},
        {"/g/p\tc", "A folder's path holds the control character U+0009, so the launcher does not use it."},
        {"rel\x1b", "A folder's path holds the control character U+001B, so the launcher does not use it."},
    };
    for (const FolderRow& row : rows) {
        const vmq::Result<void> checked = vmq::check_folder_argument(row.folder);
        EXPECT_EQ(checked.ok() ? std::string() : checked.error(), row.error) << row.folder;
    }
}

} // namespace
