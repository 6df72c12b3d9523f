/*
 * Checks the exact JSON text of the answer encoders and the reading of APK queries from parsed
 * JSON values. The encoder tests build records in place and compare whole strings, which fixes key
 * order, escapes and the absence of unset optional keys. The query tests parse a text, pass the
 * value to the reader and let `outcome` turn records or error into one string, so accepted and
 * refused inputs share a table.
 */
#include "json/codec.h"
#include "records/answers.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vmq {
namespace {

using testing::outcome;

TEST(AnswerEncoders, WriteExactBytes) {
    const Backup backup{"0001-0000000001", 5, "1.0", 10, "automatic"};
    // Struct encoders keep a fixed field order, but the recovery row passes a `json::Value` built
    // as slug, platform and gets platform, slug back, because such objects are written with sorted
    // keys. Unset optionals drop their key instead of writing null, as the "t" game shows.
    // 4294967295 is the largest 32-bit unsigned value and must not come out as -1.
    const std::pair<std::string, std::string_view> rows[] = {
        {install_progress_to_json({"s", "pc", 3, 10, "Downloading"}),
         R"({"slug":"s","platform":"pc","done":3,"total":10,"label":"Downloading"})"},
        {saves_info_response({true, {"/r"}, true, {backup}, false}),
         R"({"supported":true,"roots":["/r"],"automatic":true,"backups":[{"id":"0001-0000000001","createdAt":5,)"
         R"("version":"1.0","bytes":10,"kind":"automatic"}],"recoveryPending":false})"},
        {saves_info_response({}),
         R"({"supported":false,"roots":[],"automatic":false,"backups":[],"recoveryPending":false})"},
        {update_info_response({false, "", "", "portable", ""}),
         R"({"updateAvailable":false,"version":"","notes":"","mode":"portable","downloadUrl":""})"},
        {verify_report_response({0, 0}), R"({"missing":0,"mismatched":0})"},
        {verify_report_response({4294967295u, 1}), R"({"missing":4294967295,"mismatched":1})"},
        {locate_result_response({"", 12}), R"({"version":"","files":12})"},
        {launch_targets_response({{"game.sh", "x64", "64-bit"}, {"lib/game-32.sh", "x86", "32-bit"}}),
         R"([{"exe":"game.sh","arch":"x64","label":"64-bit"},{"exe":"lib/game-32.sh","arch":"x86","label":"32-bit"}])"},
        {install_records_response({{"s", "/p", "1", "pc", std::nullopt}}),
         R"([{"slug":"s","installPath":"/p","version":"1","platform":"pc"}])"},
        {installed_games_response({{"s", "/p", "1", "pc", "s.sh", "2.0"}, {"t", "/q", "1", "mac", {}, {}}}),
         R"([{"slug":"s","installPath":"/p","version":"1","platform":"pc","launchExe":"s.sh","unfinishedUpdate":"2.0"},)"
         R"({"slug":"t","installPath":"/q","version":"1","platform":"mac"}])"},
        {calendar_response({{"d", "g", "G", "1", "", -1, true, 0}}),
         R"([{"date":"d","gameSlug":"g","title":"G","version":"1","coverUrl":"","tier":-1,"isForecast":true,"secondsUntil":0}])"},
        {recovery_pending_response({json::Value(json::Value::Object{{"slug", "s"}, {"platform", "pc"}})}),
         R"([{"platform":"pc","slug":"s"}])"},
        {sprite_sources_response({{"a.rpy", "images/a \"1\".png"}, {"", ""}}),
         R"([["a.rpy","images/a \"1\".png"],["",""]])"},
    };
    for (const auto& [written, expected] : rows)
        EXPECT_EQ(written, expected);
}

// Every list answer of nothing is the two bytes of the brackets.
TEST(AnswerEncoders, EmptyListsAreTwoBytes) {
    // `saves_info_response` does not belong here: its empty answer is still an object with its
    // keys, as the table above shows.
    const std::string empties[] = {
        install_records_response({}), launch_targets_response({}),   games_response({}),
        calendar_response({}),        recovery_pending_response({}), sprite_sources_response({}),
    };
    for (const std::string& e : empties)
        EXPECT_EQ(e, "[]");
}

TEST(AnswerEncoders, LaunchTargetAppends) {
    json::Writer w;
    // This encoder appends to a writer the caller owns instead of returning a string, so the text
    // has to be fetched with `take()`.
    launch_target_to_json({"a", "x86", "32-bit"}, w);
    EXPECT_EQ(w.take(), R"({"exe":"a","arch":"x86","label":"32-bit"})");
}

// Goes through a `json::Value` first, so refusals from the query reader carry no line and column:
// the text is gone by then.
Result<std::vector<ApkQuery>> items(std::string_view text) {
    Result<json::Value> v = json::read_json<json::Value>(text);
    // Text that is not JSON stops here with the parser's own error.
    if (!v.ok())
        return v.err();
    return apk_queries_from_value(*v);
}

TEST(ApkQueryValue, ReadsItemsOrRefuses) {
    // An item is either an array of exactly four strings or an object in any key order, with
    // unknown keys ignored. In the row with slug 1 and package 2 the error names `2`, because the
    // object's keys are visited in sorted order and "package" comes before "slug". One bad item
    // refuses the whole list, even after a good one.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"[]", "[]"},
        {R"([["s","p","v","c"]])", R"([{"slug":"s","package":"p","version":"v","currentVersionName":"c"}])"},
        {R"([{"currentVersionName":"c","version":"v","package":"p","slug":"s","extra":[1]}])",
         R"([{"slug":"s","package":"p","version":"v","currentVersionName":"c"}])"},
        {R"([["s","p","v"]])", "error: invalid length 3, expected struct ApkQuery with 4 elements"},
        {R"([["s","p","v","c","e"]])", "error: invalid length 5, expected fewer elements in array"},
        {R"([{"slug":"s"}])", "error: missing field `package`"},
        {R"([{"slug":1,"package":2}])", "error: invalid type: integer `2`, expected a string"},
        {"[7]", "error: invalid type: integer `7`, expected struct ApkQuery"},
        {R"([["s","p","v","c"],null])", "error: invalid type: null, expected struct ApkQuery"},
        {"{}", "error: invalid type: map, expected a sequence"},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(outcome(items(input)), expected) << input;
}

TEST(ApkQueryValue, FormReaders) {
    const ApkQuery q{"s", "p", "v", "c"};
    EXPECT_EQ(apk_query_from_value_array({"s", "p", "v", "c"}).value(), q);
    // The temporary from `to_value` lives until the end of the full expression, so its object can
    // be used while the reader runs.
    EXPECT_EQ(apk_query_from_value_object(json::to_value(q).as_object()).value(), q);
    // With nothing present, the first field in declared order is the one reported.
    EXPECT_EQ(outcome(apk_query_from_value_object({})), "error: missing field `slug`");
}

} // namespace
} // namespace vmq
