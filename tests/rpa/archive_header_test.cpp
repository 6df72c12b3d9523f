// The first line of an archive: its words and the two hexadecimal numbers.

#include "rpa/archive_header.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct Row {
    std::string line;
    std::optional<std::uint64_t> offset; // none: the header is invalid
    std::uint64_t key = 0;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << '"' << row.line << '"';
}

const Row kRows[] = {
    // words and the white space between them
    {"RPA-3.0 0000000000abcdef 42424242", 0xabcdef, 0x42424242},
    {"RPA-2.0 1f", 0x1f, 0},
    {"RPA-3.0 1f 2 extra words", 0x1f, 2},
    {"  RPA-3.0\t\t1f  \t 2 \r", 0x1f, 2},
    {"RPA-3.0\u00a01f\u30002", 0x1f, 2}, // no-break space, ideographic space
    {"RPA-3.0\u20281f\u0085"
     "2",
     0x1f, 2},                         // line separator, next line
    {"RPA-3.0\u200b1f", std::nullopt}, // a zero-width space is no white space
    {"RPA-3.0", std::nullopt},
    {"", std::nullopt},
    {"RPA-3.0 1f \xff", std::nullopt}, // not UTF-8
    // the index offset
    {"a +1f", 0x1f},
    {"a 1F", 0x1f},
    {"a 0000000000000000001f", 0x1f},
    {"a ffffffffffffffff", 0xffffffffffffffff},
    {"a 10000000000000000", std::nullopt},
    {"a -1f", std::nullopt},
    {"a 0x1f", std::nullopt},
    {"a 1g", std::nullopt},
    {"a +", std::nullopt},
    {"a ++1", std::nullopt},
    // a third word that is no number spoils the header, rather than meaning key 0
    {"a 1f zz", std::nullopt},
    {"a 1f +", std::nullopt},
    {"a 1f +Ff", 0x1f, 0xff},
};

class ArchiveHeaderTest : public ::testing::TestWithParam<Row> {};

TEST_P(ArchiveHeaderTest, Parses) {
    const Row& row = GetParam();
    const auto header = vmq::parse_archive_header(row.line);
    ASSERT_EQ(header.has_value(), row.offset.has_value());
    if (!header)
        return;
    EXPECT_EQ(header->index_offset, *row.offset);
    EXPECT_EQ(header->key, row.key);
}

INSTANTIATE_TEST_SUITE_P(Lines, ArchiveHeaderTest, ::testing::ValuesIn(kRows));

} // namespace
