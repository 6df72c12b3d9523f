#include "core/app_state.h"

#include <gtest/gtest.h>

namespace vmq {
namespace {

// Slug and platform are joined unchanged: no trimming, no case folding, and a "|"
// inside either part is kept, so two different pairs can give one key.
TEST(GameKey, JoinsSlugAndPlatformUnchanged) {
    struct Row {
        const char* slug;
        const char* platform;
        const char* key;
    };
    const Row rows[] = {
        {"demo", "pc", "demo|pc"}, {"x", "android", "x|android"}, {" Demo ", "PC", " Demo |PC"},
        {"a|b", "c", "a|b|c"},     {"a", "b|c", "a|b|c"},         {"", "", "|"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(game_key(row.slug, row.platform), row.key) << row.slug << " / " << row.platform;
}

TEST(AppState, StartsEmpty) {
    AppState state;
    EXPECT_FALSE(state.token.value.has_value());
    ASSERT_NE(state.busy_games, nullptr);
    EXPECT_TRUE(state.busy_games->value.empty());
    EXPECT_TRUE(state.install_jobs.value.empty());
    EXPECT_TRUE(state.running.value.empty());
    EXPECT_EQ(state.session_generation.load(), 0u);
    EXPECT_FALSE(state.offline.load());
}

} // namespace
} // namespace vmq
