/*
 * Checks parsing and ordering of versions: neighbours in a sorted list are compared in both
 * directions, build metadata must not matter, and malformed text must be refused.
 */
#include "update/semver.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

// Ascending precedence: each version precedes the next.
TEST(CompareSemver, OrdersByPrecedence) {
    // Numeric parts compare as numbers (beta.2 before beta.11, 0.9.0 before 0.10.0), a number
    // precedes a word (alpha.1 before alpha.beta), and a pre-release precedes its release.
    const char* ascending[] = {"0.8.17",      "0.8.18-alpha",  "0.8.18-alpha.1", "0.8.18-alpha.beta",
                               "0.8.18-beta", "0.8.18-beta.2", "0.8.18-beta.11", "0.8.18-rc.1",
                               "0.8.18",      "0.9.0",         "0.10.0",         "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]);
        auto b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a.ok() && b.ok()) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(compare_semver(a.value(), b.value()), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare_semver(b.value(), a.value()), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_EQ(compare_semver(parse_semver("1.2.3+build.5").value(), parse_semver("1.2.3").value()), 0);
}

TEST(ParseSemver, RefusesWhatIsNotASemanticVersion) {
    // Leading zeros are refused in the core (01.2.3) and in numeric pre-release parts (1.2.3-01).
    for (const char* text : {"1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                             "1.2.3+", " 1.2.3", "1.2.x", ""}) {
        EXPECT_FALSE(parse_semver(text).ok()) << '"' << text << '"';
    }
}

} // namespace
} // namespace vmq
