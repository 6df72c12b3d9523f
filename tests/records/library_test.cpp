/*
 * Pins the profile, the library document and the session that joins profile, games and calendar.
 * The profile and library are read from text with positions in their errors. The session is read
 * from a json::Value, so session_from parses first and converts second, and its errors have no
 * position. Two written forms are kept apart: the answers (me_response, library_session_response)
 * follow declaration order, and the snapshot values follow key order. The session tests check that
 * both forms carry the same data.
 */
#include "json/codec.h"
#include "records/library.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {
namespace {

using testing::outcome;

// The expected text is the written record or an "error: " message, whichever outcome gives for the
// input.
struct Row {
    std::string input;
    std::string expected;
};

TEST(MeText, ReadsProfileOrRefuses) {
    // "source" may be left out and then reads as an empty text, yet null is refused for it. The
    // user id is signed, so -7 is accepted. With both the name and the tier absent, the name is
    // reported, as it is declared first.
    const Row rows[] = {
        {R"({"userId":1,"name":"n","tier":2})", R"({"userId":1,"name":"n","tier":2,"source":""})"},
        {R"([1,"n",2])", R"({"userId":1,"name":"n","tier":2,"source":""})"},
        {R"([-7,"n",2,"patreon"])", R"({"userId":-7,"name":"n","tier":2,"source":"patreon"})"},
        {R"([1,"n"])", "error: invalid length 2, expected struct Me with 4 elements at line 1 column 7"},
        {R"({"userId":1})", "error: missing field `name` at line 1 column 12"},
        {R"({"userId":1,"name":"n","tier":2.5})",
         "error: invalid type: floating point `2.5`, expected i64 at line 1 column 33"},
        {R"({"source":null})", "error: invalid type: null, expected a string at line 1 column 14"},
        {R"("me")", R"(error: invalid type: string "me", expected struct Me at line 1 column 4)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(me_from_json(row.input)), row.expected) << row.input;
}

TEST(LibraryText, ReadsDocumentOrRefuses) {
    // Neither member has a default, so an array of one element is refused with its length. Unknown
    // members are skipped with their contents. A wrong game fails the whole document, and the
    // column of "x" is counted from the start of the document.
    const Row rows[] = {
        {R"({"tier":1,"games":[],"extra":{"a":[1]}})", R"({"tier":1,"games":[]})"},
        {R"([1,[]])", R"({"tier":1,"games":[]})"},
        {R"({"tier":1})", "error: missing field `games` at line 1 column 10"},
        {R"({"games":[]})", "error: missing field `tier` at line 1 column 12"},
        {R"({"tier":1,"games":{}})", "error: invalid type: map, expected a sequence at line 1 column 18"},
        {R"({"tier":1,"games":["x"]})",
         R"(error: invalid type: string "x", expected struct Game at line 1 column 22)"},
        {R"([1])", "error: invalid length 1, expected struct Library with 2 elements at line 1 column 3"},
        {"null", "error: invalid type: null, expected struct Library at line 1 column 4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(library_from_json(row.input)), row.expected) << row.input;
}

TEST(MeValue, WritesKeyOrderedObjectAndAnswer) {
    const Me me{42, "Ann", 3, ""};
    // The two checks show the same profile in both orders: the value puts "name" first and
    // "userId" last, the answer starts with "userId".
    EXPECT_EQ(json::to_json(me_to_value(me)), R"({"name":"Ann","source":"","tier":3,"userId":42})");
    EXPECT_EQ(me_response(me), R"({"userId":42,"name":"Ann","tier":3,"source":""})");
    const json::Value v = me_to_value(me);
    EXPECT_EQ(me_from_value_object(v.as_object()).value(), me);
    // The converter gets a finished array, so the message names the length but no line or column.
    EXPECT_EQ(outcome(me_from_value_array(json::Value::Array{json::Value(1), json::Value("n")})),
              "error: invalid length 2, expected struct Me with 4 elements");
}

constexpr std::string_view kGame =
    R"({"slug":"s","title":"T","requiredTier":0,"version":"1","distribution":"d","unlocked":true})";
// The array form of a calendar entry, in the order date, gameSlug, title, version, coverUrl, tier,
// isForecast, secondsUntil.
constexpr std::string_view kEntry = R"(["d","g","G","1","",2,false,5])";

// The text is a constant with the six required members, so value() is called without checking for
// an error first.
Game read_json_game() {
    return json::read_json<Game>(kGame).value();
}

// The profile has a non-empty source and both lists hold one element, so that nested records and
// the optional text are part of the round trip.
LibrarySession sample_session() {
    LibrarySession s;
    s.me = {1, "n", 2, "x"};
    s.games.push_back(read_json_game());
    s.calendar.push_back({"d", "g", "G", "1", "", 2, false, 5});
    s.offline = false;
    s.cached_at = 1700000000;
    return s;
}

Result<LibrarySession> session_from(std::string_view text) {
    Result<json::Value> v = json::read_json<json::Value>(text);
    // An error in the text itself is passed on as it is, and the conversion does not run.
    if (!v.ok())
        return v.err();
    return library_session_from_value(*v);
}

TEST(LibrarySessionValue, ReadsSnapshotOrRefuses) {
    const std::string me = R"({"userId":1,"name":"n","tier":2})";
    const std::string games = "[" + std::string(kGame) + "]";
    const std::string calendar = "[" + std::string(kEntry) + "]";
    // Built from the written game instead of a copied text, so a new game member with a default
    // does not have to be added here. The profile input has no "source", but the answer shows it
    // as an empty text.
    const std::string answer =
        R"({"me":{"userId":1,"name":"n","tier":2,"source":""},"games":[)" + json::to_json(read_json_game()) +
        R"(],"calendar":[{"date":"d","gameSlug":"g","title":"G","version":"1","coverUrl":"",)"
        R"("tier":2,"isForecast":false,"secondsUntil":5}],"offline":false,"cachedAt":9})";
    // The object and the array input must lead to the same answer. The session's own members have
    // no defaults: four elements, or an object without "offline", are refused. A negative
    // "cachedAt" is an invalid value, a fraction an invalid type. Errors from nested records come
    // through unchanged, so the empty game is reported by its missing "slug" alone.
    const Row rows[] = {
        {R"({"unknown":1,"me":)" + me + R"(,"games":)" + games + R"(,"calendar":)" + calendar +
             R"(,"offline":false,"cachedAt":9})",
         answer},
        {R"([[1,"n",2],)" + games + "," + calendar + ",false,9]", answer},
        {R"([[1,"n",2],)" + games + "," + calendar + ",false]",
         "error: invalid length 4, expected struct LibrarySession with 5 elements"},
        {R"({"me":)" + me + R"(,"games":[],"calendar":[],"cachedAt":9})", "error: missing field `offline`"},
        {R"({"me":)" + me + R"(,"games":[],"calendar":[],"offline":false,"cachedAt":-1})",
         "error: invalid value: integer `-1`, expected u64"},
        {R"({"me":)" + me + R"(,"games":[],"calendar":[],"offline":false,"cachedAt":1.5})",
         "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"me":)" + me + R"(,"games":[{}],"calendar":[],"offline":false,"cachedAt":1})",
         "error: missing field `slug`"},
        {R"("snapshot")", R"(error: invalid type: string "snapshot", expected struct LibrarySession)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(session_from(row.input)), row.expected) << row.input;
}

// The answer keeps declaration order; the snapshot value holds the same values in key order.
TEST(LibrarySessionValue, AnswerAndSnapshotCarryTheSameValues) {
    const LibrarySession s = sample_session();
    const std::string answer = library_session_response(s);
    // rfind with position 0 can match only at the start, which makes it a test for a prefix. The
    // long game text after it is not compared.
    EXPECT_EQ(answer.rfind(R"({"me":{"userId":1,"name":"n","tier":2,"source":"x"},"games":[{"slug":"s",)", 0),
              0u);
    // The piece ends with the closing brace of the session and so covers the last members and the
    // end of the calendar list.
    EXPECT_NE(answer.find(R"(],"offline":false,"cachedAt":1700000000})"), std::string::npos);

    const json::Value snapshot = json::to_value(s);
    const std::string written = json::to_json(snapshot);
    // Sorting reaches into nested records as well: "cachedAt" comes before "calendar", and inside
    // the entry "coverUrl" comes before "date".
    EXPECT_EQ(written.rfind(R"({"cachedAt":1700000000,"calendar":[{"coverUrl":"","date":"d",)", 0), 0u);
    EXPECT_NE(written.find(R"(,"me":{"name":"n","source":"x","tier":2,"userId":1},"offline":false})"),
              std::string::npos);

    Result<LibrarySession> back = library_session_from_value_object(snapshot.as_object());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(json::to_value(*back), snapshot);
    // Shows that a session which went through the snapshot gives the same answer, byte for byte,
    // as the one it was made from.
    EXPECT_EQ(library_session_response(*back), answer);
}

TEST(LibrarySessionFieldIndex, MatchesKeysExactly) {
    // The index is the position in the array form, counted from 0. The key is the JSON spelling,
    // so the C++ member name cached_at is not found.
    const std::pair<std::string_view, std::optional<std::size_t>> rows[] = {
        {"me", 0},      {"games", 1},    {"calendar", 2},
        {"offline", 3}, {"cachedAt", 4}, {"cached_at", std::nullopt},
    };
    for (const auto& [key, index] : rows)
        EXPECT_EQ(library_session_field_index(key), index) << key;
}

} // namespace
} // namespace vmq
