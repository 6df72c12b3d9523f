#include "update/version.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmq {
namespace {

struct NewerCase {
    std::string current;
    std::string candidate;
    bool newer;
};

TEST(IsNewerVersion, ComparesNumberByNumber) {
    const NewerCase cases[] = {
        // Missing positions count as 0 both ways.
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.0", "1.2.0.1", true},
        // Numbers, not texts.
        {"1.2.0", "1.10.0", true},
        {"1.10.0", "1.9.9", false},
        {"0.8.17", "0.8.18", true},
        {"0.8.17", "0.8.17", false},
        {"0.8.17", "1.0.0", true},
        // Pre-release and build parts play no role.
        {"1.2.0", "1.2.0-beta", false},
        {"1.2.0-beta", "1.2.0", false},
        {"1.2.0", "1.2.0+build.7", false},
        {"1.2.0", "1.2.1-rc.1", true},
        // A leading "v" makes the first piece 0.
        {"0.8.17", "v1.3.0", false},
        {"0.2.0", "v1.3.0", true},
        // White space around the text, Unicode included, is dropped.
        {"0.8.17", "  0.9.0\n", true},
        {"0.9.0", "\t0.9.0 \r\n", false},
        {"0.9.0",
         "\xC2\xA0"
         "0.9.0\xE3\x80\x80",
         false},
        {"0.8.17",
         "\xE2\x80\x83"
         "0.9.0",
         true},
        // Values beyond 64 bits read as 0.
        {"0.8.17", "18446744073709551616.0", false},
        {"18446744073709551614", "18446744073709551615", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.current, c.candidate), c.newer) << c.current << " -> " << c.candidate;
    }
}

struct ParseCase {
    std::string text;
    std::vector<std::uint64_t> parts;
};

TEST(ParseVersion, SplitsAndReadsPieces) {
    const ParseCase cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"1..3", {1, 0, 3}},
        {"", {0}},
        {"-beta", {0}},
        {"1.", {1, 0}},
        {"1.2a.3", {1, 0, 3}},
        {"1.+2.3", {1, 0}},
        {"1.2-rc.1+abc", {1, 2}},
        {"1.2+abc-def", {1, 2}},
        {"007.1", {7, 1}},
        {"18446744073709551615", {18446744073709551615u}},
        {"99999999999999999999", {0}},
        {" 1.2 ", {1, 2}},
        // A stray byte is not white space and keeps its piece from reading.
        {"1.2\xFF", {1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.text), c.parts) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace vmq
