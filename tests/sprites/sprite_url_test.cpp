// Splitting a sprite:// address into slug and path.

#include "sprites/sprite_url.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

struct Row {
    std::string url;
    std::optional<std::pair<std::string, std::string>> split; // none: answered 404
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.url;
}

using P = std::pair<std::string, std::string>;

const Row kRows[] = {
    // encoded and plain slashes split alike; the host is dropped unread
    {"sprite://localhost/slug%2Fimages%2Fa.png", P{"slug", "images/a.png"}},
    {"sprite://localhost/slug/images/a.png", P{"slug", "images/a.png"}},
    {"sprite://anything/slug%2fimages/a.png", P{"slug", "images/a.png"}},
    {"x://h/a%2F%2Fb", P{"a", "/b"}},
    {"sprite://localhost/s%C3%A9/caf%C3%A9.png", P{"s\u00e9", "caf\u00e9.png"}},
    // nothing else is removed: queries and ".." stay in the path
    {"sprite://localhost/slug/a.png?x=1#y", P{"slug", "a.png?x=1#y"}},
    {"sprite://localhost/slug%2F..%2Fx.png", P{"slug", "../x.png"}},
    // stray percent signs stay; bytes that are no UTF-8 become U+FFFD
    {"sprite://localhost/slug/a%zz.png", P{"slug", "a%zz.png"}},
    {"sprite://localhost/slug/a.png%4", P{"slug", "a.png%4"}},
    {"sprite://localhost/slug/a.png%", P{"slug", "a.png%"}},
    {"sprite://localhost/slug/%%41", P{"slug", "%A"}},
    {"sprite://localhost/slug/a%FF.png", P{"slug", "a\ufffd.png"}},
    // refused
    {"sprite://localhost", std::nullopt},
    {"sprite://localhost/", std::nullopt},
    {"sprite://localhost/slug", std::nullopt},
    {"sprite://localhost/slug/", std::nullopt},
    {"sprite://localhost/slug%2F", std::nullopt},
    {"sprite://localhost//a.png", std::nullopt},
    {"sprite://localhost/%2Fa.png", std::nullopt},
    {"localhost/slug/a.png", std::nullopt},
};

class SplitSpriteUrlTest : public ::testing::TestWithParam<Row> {};

TEST_P(SplitSpriteUrlTest, Splits) {
    const auto got = vmq::split_sprite_url(GetParam().url);
    ASSERT_EQ(got.has_value(), GetParam().split.has_value());
    if (!got)
        return;
    EXPECT_EQ(got->slug, GetParam().split->first);
    EXPECT_EQ(got->path, GetParam().split->second);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SplitSpriteUrlTest, ::testing::ValuesIn(kRows));

} // namespace
