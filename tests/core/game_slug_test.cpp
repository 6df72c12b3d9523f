#include "core/game_slug.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace vmq {
namespace {

TEST(GameSlug, OnlyLowerCaseLettersDigitsAndHyphens) {
    for (const std::string slug : {"a", "moonlit-sonata", "game2", "-", "0-9"})
        EXPECT_TRUE(is_valid_slug(slug)) << slug;
    for (const std::string& slug : std::initializer_list<std::string>{"", "Moonlit", "moonlit_sonata", "a.b", "..", "a/b", "a\\b", "a b",
                                   "caf\xC3\xA9", "caf%c3%a9", std::string("a\0b", 3), "a\n"})
        EXPECT_FALSE(is_valid_slug(slug)) << slug;
}

} // namespace
} // namespace vmq
