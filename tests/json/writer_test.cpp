// Output token formats: floats and text escapes.

#include "json/codec.h"
#include "json/writer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace vmq::json {
namespace {

// Compares the text `to_json` gives for doubles, strings and integers with exact expectations, and
// reads some of the doubles back through `read_json`. A finite float shows a decimal point or an
// exponent: 1e15 is written out in full while 1e16 gets an exponent, and 1e-5 stays plain while
// 1e-6 does not. NaN and the infinities turn into null.
TEST(Writer, Floats) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0.1, "0.1"},
        {100.0, "100.0"},
        {12.34, "12.34"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e-5, "0.00001"},
        {1.25e-5, "0.0000125"},
        {1e-6, "1e-6"},
        {2.5e-7, "2.5e-7"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.0, "-3.0"},
        {-1e100, "-1e+100"},
        {123456789.125, "123456789.125"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(to_json(row.value), row.text) << row.text;
}

// Every written float reads back as the same bits.
TEST(Writer, FloatsReadBack) {
    // 9007199254740993 is 2^53 + 1, which no double holds, so the literal is already ...992 before
    // it is written. 4.35e-310 is subnormal.
    const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e-7, 1e21, 9007199254740993.0, 4.35e-310, 1.7e308};
    for (double v : values) {
        auto back = read_json<double>(to_json(v));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back.value(), v) << to_json(v);
    }
}

TEST(Writer, Texts) {
    EXPECT_EQ(to_json(std::string("\t\"\\\x01/")), R"("\t\"\\\u0001/")");
    // 0x1f is the last control byte that needs an escape; 0x7f and the UTF-8 bytes pass through
    // unchanged.
    EXPECT_EQ(to_json(std::string("\b\f\n\r\x1f\x7f\xC3\xA9")), "\"\\b\\f\\n\\r\\u001f\x7f\xC3\xA9\"");
    // Without the explicit length the string would end at the NUL and be empty.
    EXPECT_EQ(to_json(std::string("\0", 1)), R"("\u0000")");
}

TEST(Writer, Integers) {
    EXPECT_EQ(to_json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(to_json(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(to_json(std::uint32_t{0}), "0");
}

} // namespace
} // namespace vmq::json
