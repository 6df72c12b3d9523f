// Full lower-casing and white space by the Unicode rules. Expected texts are
// Python's str.lower(), which follows the same rules.

#include "common/unicode_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Row {
    std::string name;
    std::string lowered;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << '"' << row.name << '"';
}

const Row kNames[] = {
    {"already/lower.png", "already/lower.png"},
    // a capital sigma ending a word becomes the final sigma; not before a letter
    // that follows across a case-ignorable dot, nor when it stands alone
    {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
    {"\u039f\u0394\u039f\u03a3/A", "\u03bf\u03b4\u03bf\u03c2/a"},
    {"\u039f\u0394\u039f\u03a3.PNG", "\u03bf\u03b4\u03bf\u03c3.png"},
    {"a\u03a3.", "a\u03c2."},
    {"\u03a3", "\u03c3"},
    {"\u0391\u03a3\u0301", "\u03b1\u03c2\u0301"},
    {"\u0391\u03a3\u0301\u0392", "\u03b1\u03c3\u0301\u03b2"},
    // full mappings that change the length, and title-case letters
    {"\u0130.png", "i\u0307.png"},
    {"\u1e9e", "\u00df"},
    {"\u01c5", "\u01c6"},
    // ill-formed UTF-8 counts as U+FFFD
    {"A\xff", "a\ufffd"},
};

class LowerCaseTest : public ::testing::TestWithParam<Row> {};

TEST_P(LowerCaseTest, LowersFully) {
    EXPECT_EQ(vmq::lower_case(GetParam().name), GetParam().lowered);
}

INSTANTIATE_TEST_SUITE_P(Names, LowerCaseTest, ::testing::ValuesIn(kNames));

TEST(SplitWhiteSpaceTest, RefusesIllFormedText) {
    EXPECT_FALSE(vmq::split_white_space("a \xed\xa0\x80").has_value());
    EXPECT_FALSE(vmq::split_white_space("a \xc0\xaf").has_value());
    const auto words = vmq::split_white_space(" a\u2003b ");
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, (std::vector<std::string_view>{"a", "b"}));
}

} // namespace
