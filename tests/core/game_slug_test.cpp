#include "core/game_slug.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace vmq {
namespace {

TEST(GameSlug, OnlyLowerCaseLettersDigitsAndHyphens) {
    for (const std::string slug : {"a", "moonlit-sonata", "game2", "-", "0-9"})
        EXPECT_TRUE(check_slug(slug).ok()) << slug;
    for (const std::string slug : std::initializer_list<std::string>{"", "Moonlit", "moonlit_sonata", "a.b", "..", "a/b", "a\\b", "a b",
                                   "caf\xC3\xA9", "caf%c3%a9", std::string("a\0b", 3), "a\n"}) {
        const Result<void> checked = check_slug(slug);
        ASSERT_FALSE(checked.ok()) << slug;
        EXPECT_EQ(checked.error(), invalid_slug_text);
    }
}

} // namespace
} // namespace vmq
