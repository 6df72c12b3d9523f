/*
 * Pins how a game record is read and written along two routes: straight from JSON text, where
 * errors carry a line and column, and from a parsed json::Value, where they carry none. Inputs
 * come from game_text or the array constants, pass through read_whole or game_value, and outcome
 * turns the result into one string: the written record, or "error: " and the message.
 * kMinimalWritten is the shared answer for inputs that leave optional members at their defaults,
 * while full_game feeds the round trips. The array form, the written object and game_field_index
 * share one member order.
 */
#include "json/codec.h"
#include "records/game.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_value;
using testing::read_whole;

// Members without the surrounding braces and without a trailing comma, so that game_text can put
// others in front. None of these keys may also appear in the extra text, because a repeated member
// is refused as a duplicate field.
constexpr std::string_view kRequired =
    R"("slug":"s","title":"T","requiredTier":0,"version":"1.0","distribution":"bundle","unlocked":true)";

// The six required keys alone, written back with all 29 members.
constexpr std::string_view kMinimalWritten =
    R"({"slug":"s","title":"T","requiredTier":0,"version":"1.0","distribution":"bundle","displayVersion":"",)"
    R"("unlocked":true,"platform":"pc","platforms":{},"androidPackage":"","androidVersionName":"",)"
    R"("completed":false,"isNtr":false,"ntrLevel":0,"displayOrder":0,"updatedAt":"","description":"",)"
    R"("cover":"","banner":"","screenshots":[],"changelog":"","patchNotes":"","storeLinks":[],"pending":null,)"
    R"("olderRelease":false,"versionsNewestFirst":[],"versionAliases":{},"releaseDate":null,)"
    R"("rating":{"avg":0.0,"ratingCount":0,"reviewCount":0}})";

// The 29 elements of the array form, every later field at its default value.
constexpr std::string_view kArray29 =
    R"(["s","T",0,"1.0","bundle","",true,"pc",{},"","",false,false,0,0,"","",)"
    R"("","",[],"","",[],null,false,[],{},null,{}])";

// A game object whose members `extra` come before the required ones.
std::string game_text(std::string_view extra) {
    // A non-empty extra must end with a comma. It starts at column 2, right after the brace, so
    // expected columns can be counted without the required part: in {"platform":null, the null
    // covers columns 13 to 16 and the error names 16.
    return "{" + std::string(extra) + std::string(kRequired) + "}";
}

// Each member that has a default gets a different value here, so a reader or writer that drops one
// breaks the round trips. The quotes in the title and the line break in the description bring in
// escaping. Both maps hold a single entry, which keeps the comparison of written text independent
// of map order.
Game full_game() {
    Game g;
    g.slug = "moon-lake";
    g.title = "Moon \"Lake\"";
    g.required_tier = 2;
    g.version = "0.9.1";
    g.distribution = "file";
    g.display_version = "0.9.1b";
    g.unlocked = true;
    g.platform = "android";
    g.platforms = {{"android", true}};
    g.android_package = "com.example.moon";
    g.android_version_name = "0.9.1-a";
    g.completed = true;
    g.is_ntr = true;
    g.ntr_level = 3;
    g.display_order = -4;
    g.updated_at = "2026-01-02T03:04:05Z";
    g.description = "line\nbreak";
    g.cover = "https://c";
    g.banner = "https://b";
    g.screenshots = {"https://1", "https://2"};
    g.changelog = "c";
    g.patch_notes = "p";
    g.store_links = {{"Shop", "https://s"}};
    g.pending = PendingVersion{"1.0", 3, 1800000000};
    g.older_release = true;
    g.versions_newest_first = {"0.9.1", "0.9"};
    g.version_aliases = {{"v0.9", "0.9"}};
    g.release_date = 1700000000;
    g.rating = {4.5, 12, 3};
    return g;
}

TEST(GameText, RequiredKeysAloneGiveEveryDefault) {
    Result<Game> g = read_whole(game_from_json, game_text(""));
    // Ends the test on a refusal, since the checks below look into the game itself.
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->platform, "pc");
    EXPECT_FALSE(g->pending.has_value());
    EXPECT_FALSE(g->release_date.has_value());
    // Comparing the whole text also covers the defaults that have no check of their own here, such
    // as the empty lists and the nested rating.
    EXPECT_EQ(json::to_json(*g), kMinimalWritten);
}

TEST(GameText, RefusesWithExactMessages) {
    struct Row {
        std::string input;
        std::string_view expected;
    };
    // The column is where reading stopped. A missing field is noticed at the closing brace, so the
    // column equals the length of the object (62 in the title row). A duplicate is refused at the
    // end of its second key, before the value: in {"cover":"a","cover" that is column 20. A number
    // is named by its parsed value, so 1e3 is reported as 1000.0.
    const Row rows[] = {
        {"{}", "missing field `slug` at line 1 column 2"},
        // With every key but "title" and "unlocked" the first missing one is named.
        {R"({"slug":"s","requiredTier":0,"version":"1","distribution":"d"})",
         "missing field `title` at line 1 column 62"},
        // Keys differ in case or spelling: skipped, so "slug" is missing.
        {R"({"Slug":"s","release_date":1})", "missing field `slug` at line 1 column 29"},
        // Null never stands for a default.
        {game_text(R"("platform":null,)"), "invalid type: null, expected a string at line 1 column 16"},
        {game_text(R"("displayVersion":null,)"), "invalid type: null, expected a string at line 1 column 22"},
        {game_text(R"("rating":null,)"),
         "invalid type: null, expected struct ReviewSummary at line 1 column 14"},
        {game_text(R"("releaseDate":1.0,)"),
         "invalid type: floating point `1.0`, expected i64 at line 1 column 18"},
        {game_text(R"("releaseDate":1e3,)"),
         "invalid type: floating point `1000.0`, expected i64 at line 1 column 18"},
        {game_text(R"("platforms":{"pc":1},)"),
         "invalid type: integer `1`, expected a boolean at line 1 column 20"},
        {game_text(R"("versionAliases":{"a":null},)"),
         "invalid type: null, expected a string at line 1 column 27"},
        {game_text(R"("cover":"a","cover":"b",)"), "duplicate field `cover` at line 1 column 20"},
        // Failures inside nested records carry their own text unchanged.
        {game_text(R"("pending":{"version":"2"},)"), "missing field `unlockTier` at line 1 column 26"},
        {game_text(R"("storeLinks":["x"],)"),
         R"(invalid type: string "x", expected struct StoreLink at line 1 column 18)"},
        {"[]", "invalid length 0, expected struct Game with 29 elements at line 1 column 2"},
        {R"(["s","T",0])", "invalid length 3, expected struct Game with 29 elements at line 1 column 11"},
        // "displayVersion" takes its default, then the required "unlocked" is missing.
        {R"(["s","T",0,"1.0","bundle"])",
         "invalid length 6, expected struct Game with 29 elements at line 1 column 26"},
        {R"(["s","T",0,"1.0","bundle",""])",
         "invalid length 6, expected struct Game with 29 elements at line 1 column 29"},
        {R"("s")", R"(invalid type: string "s", expected struct Game at line 1 column 3)"},
    };
    // An input that was wrongly accepted fails here too, because outcome then gives the written
    // game, which has no "error: " in front.
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(game_from_json, row.input)), "error: " + std::string(row.expected))
            << row.input;
}

TEST(GameText, AcceptsNullWhereAbsentAndTakesValuesUnchecked) {
    // Null is accepted for the two optional members. The level 7 is taken as it is, and the
    // unknown member "x" is skipped together with the object nested in its list.
    Result<Game> g = read_whole(
        game_from_json,
        game_text(
            R"("pending":null,"releaseDate":null,"ntrLevel":7,"platforms":{"pc":true,"pc":false},"x":[{}],)"));
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_FALSE(g->pending.has_value());
    EXPECT_FALSE(g->release_date.has_value());
    EXPECT_EQ(g->ntr_level, 7);
    // A repeated key inside a map is no duplicate field: the later value wins, so true is replaced
    // by false. The extra parentheses keep the commas of the type and the braces from splitting
    // the macro arguments.
    EXPECT_EQ(g->platforms, (std::unordered_map<std::string, bool>{{"pc", false}}));

    // Spelled out in full because kRequired already sets "requiredTier" to 0, and a second one
    // would be refused as a duplicate.
    Result<Game> negative = read_whole(
        game_from_json,
        R"({"slug":"s","title":"T","requiredTier":-1,"version":"1","distribution":"d","unlocked":false,)"
        R"("releaseDate":-5})");
    ASSERT_TRUE(negative.ok()) << negative.error();
    EXPECT_EQ(negative->required_tier, -1);
    EXPECT_EQ(negative->release_date, -5);
}

TEST(GameText, ArrayFormLengths) {
    // Seven elements are the shortest accepted array: "unlocked" at index 6 is the last member
    // without a default.
    const std::string a7 = R"(["s","T",0,"1.0","bundle","",true])";
    EXPECT_EQ(outcome(read_whole(game_from_json, a7)), std::string(kMinimalWritten));
    // Up to "pending" given as null, every later field at its default.
    const std::string a24 =
        R"(["s","T",0,"1.0","bundle","",true,"pc",{},"","",false,false,0,0,"","","","",[],"",)"
        R"("",[],null])";
    EXPECT_EQ(outcome(read_whole(game_from_json, a24)), std::string(kMinimalWritten));
    EXPECT_EQ(outcome(read_whole(game_from_json, kArray29)), std::string(kMinimalWritten));

    // Drops the closing bracket so that a thirtieth element can be added.
    std::string a30(kArray29.substr(0, kArray29.size() - 1));
    // Must be taken before the text grows. With n characters so far, the comma lands at column n +
    // 1 and the extra 0 at n + 2. The reader stops after 29 elements and reports the first
    // character it did not expect, not a wrong length.
    const std::size_t extra_column = a30.size() + 2;
    a30 += ",0]";
    EXPECT_EQ(outcome(read_whole(game_from_json, a30)),
              "error: trailing characters at line 1 column " + std::to_string(extra_column));
}

TEST(GameText, ObjectReaderTakesOnlyTheObjectForm) {
    // The leading space shows that whitespace before the object is skipped.
    const std::string text = " " + game_text(R"("cover":"c",)");
    json::Reader r(text);
    Result<Game> g = game_object_from_json(r);
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->cover, "c");
    // The caller that owns the Reader checks that nothing is left after the object.
    EXPECT_TRUE(r.finish());

    json::Reader array(R"(["s","T",0,"1.0","bundle","",true])");
    // Column 0, because the sequence is refused by its opening bracket before any character is
    // consumed.
    EXPECT_EQ(outcome(game_object_from_json(array)),
              "error: invalid type: sequence, expected struct Game at line 1 column 0");
}

TEST(GameText, FullGameRoundTrips) {
    const Game g = full_game();
    json::Writer w;
    game_to_json(g, w);
    // The text is kept to compare it with a second writing below.
    const std::string text = w.take();
    Result<Game> back = read_whole(game_from_json, text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, g);
    // Adds to the member comparison that writing the game read back gives the same bytes.
    EXPECT_EQ(json::to_json(*back), text);
}

TEST(GameFieldIndex, MatchesKeysExactly) {
    // Indexes count from 0 in declaration order, the same positions as in the array form:
    // "pending" is the 24th element of kArray29 and has index 23. An unknown key gives an empty
    // optional, not an error.
    const std::pair<std::string_view, std::optional<std::size_t>> rows[] = {
        {"slug", 0},
        {"unlocked", 6},
        {"platform", 7},
        {"pending", 23},
        {"releaseDate", 27},
        {"rating", 28},
        {"Slug", std::nullopt},
        {" slug", std::nullopt},
        {"release_date", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [key, index] : rows)
        EXPECT_EQ(game_field_index(key), index) << key;
}

// Parses the text to a json::Value first and then hands it to the array or the object converter,
// depending on its kind. Other kinds are refused with the struct name, as the row with 7 shows.
Result<Game> game_value(std::string_view text) {
    return read_value<Game>(game_from_value_array, game_from_value_object, text);
}

TEST(GameValue, ReadsLikeTextWithoutPositions) {
    EXPECT_EQ(outcome(game_value(game_text(""))), std::string(kMinimalWritten));
    EXPECT_EQ(outcome(game_value(kArray29)), std::string(kMinimalWritten));
    // An array value has a known length, so 30 elements are refused as a wrong length where the
    // text route reports trailing characters. The nested rating follows the same rule with its
    // four elements.
    const std::pair<std::string, std::string_view> rows[] = {
        {R"(["s","T",0,"1.0","bundle"])", "invalid length 6, expected struct Game with 29 elements"},
        {std::string(kArray29.substr(0, kArray29.size() - 1)) + ",0]",
         "invalid length 30, expected fewer elements in array"},
        {"7", "invalid type: integer `7`, expected struct Game"},
        {game_text(R"("platform":null,)"), "invalid type: null, expected a string"},
        // Members are visited in key order: "banner" fails before "cover".
        {game_text(R"("cover":1,"banner":2,)"), "invalid type: integer `2`, expected a string"},
        {game_text(R"("rating":[1,2,3,4],)"), "invalid length 4, expected fewer elements in array"},
        {R"({"title":"T"})", "missing field `slug`"},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(outcome(game_value(input)), "error: " + std::string(expected)) << input;
}

// The snapshot holds each game with its keys, and its maps' keys, in byte order.
TEST(GameValue, WriterOrdersKeys) {
    Game g = read_whole(game_from_json, game_text("")).value();
    // Put in unsorted so that the order android, mac, pc in the expected text has to come from the
    // value and not from the order of insertion. A key that is the beginning of another sorts
    // first, as with "platform" and "platforms".
    g.platforms = {{"pc", true}, {"android", false}, {"mac", true}};
    EXPECT_EQ(
        json::to_json(game_to_value(g)),
        R"({"androidPackage":"","androidVersionName":"","banner":"","changelog":"","completed":false,)"
        R"("cover":"","description":"","displayOrder":0,"displayVersion":"","distribution":"bundle",)"
        R"("isNtr":false,"ntrLevel":0,"olderRelease":false,"patchNotes":"","pending":null,"platform":"pc",)"
        R"("platforms":{"android":false,"mac":true,"pc":true},)"
        R"("rating":{"avg":0.0,"ratingCount":0,"reviewCount":0},"releaseDate":null,"requiredTier":0,)"
        R"("screenshots":[],"slug":"s","storeLinks":[],"title":"T","unlocked":true,"updatedAt":"",)"
        R"("version":"1.0","versionAliases":{},"versionsNewestFirst":[]})");
}

TEST(GameValue, FullGameRoundTrips) {
    const Game g = full_game();
    const json::Value v = game_to_value(g);
    // The object converter is called directly, since game_to_value produces an object.
    Result<Game> back = game_from_value_object(v.as_object());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, g);
    EXPECT_EQ(game_to_value(*back), v);
}

TEST(DefaultPlatform, IsPc) {
    // The same text that a game without a "platform" member gets in kMinimalWritten.
    EXPECT_EQ(default_platform(), "pc");
}

} // namespace
} // namespace vmq
