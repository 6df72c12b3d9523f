/*
 * Covers reading and writing calendar entries in two forms, JSON text and parsed `json::Value`,
 * and the calendar document around them. Text refusals end with a line and column, value refusals
 * do not. `kEntry` and `Row` are shared by the tests; the last ones check that text, value and
 * struct convert into each other without loss, and that keys match by exact spelling.
 */
#include "json/codec.h"
#include "records/calendar.h"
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

// The keys stand in the order the text writer uses, so this serves as both input and expected
// output.
constexpr std::string_view kEntry =
    R"({"date":"2026-03-01T00:00:00Z","gameSlug":"g","title":"G","version":"1.2",)"
    R"("coverUrl":"","tier":2,"isForecast":true,"secondsUntil":-30})";

// Owned strings, because some rows are concatenated at run time and a view would outlive its
// temporary.
struct Row {
    std::string input;
    std::string expected;
};

TEST(CalendarText, ReadsDocumentOrRefuses) {
    // In the second row the outer array is the document in positional form and its one element is
    // the entry list. Columns tell how far reading got: null is consumed and reported at its last
    // letter, column 15, while an opening brace in the same place is refused before it is
    // consumed, at column 11.
    const Row rows[] = {
        {R"({"entries":[],"generatedAt":"x"})", R"({"entries":[]})"},
        {"[[" + std::string(kEntry) + "]]", "{\"entries\":[" + std::string(kEntry) + "]}"},
        {"{}", "error: missing field `entries` at line 1 column 2"},
        {R"({"entries":null})", "error: invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"entries":{}})", "error: invalid type: map, expected a sequence at line 1 column 11"},
        {"[]", "error: invalid length 0, expected struct Calendar with 1 element at line 1 column 2"},
        {R"({"entries":[]} x)", "error: trailing characters at line 1 column 16"},
        {R"({"entries":[1]})",
         "error: invalid type: integer `1`, expected struct CalendarEntry at line 1 column 13"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(calendar_from_json(row.input)), row.expected) << row.input;
}

TEST(CalendarEntryText, ReadsEntryOrRefuses) {
    // The positional form: eight values in field order, without keys.
    const std::string eight = R"(["d","g","G","1","",2,false,5])";
    // When several fields are missing, the first in field order is named: the row lacking both
    // title and tier reports `title`. "Date" counts as an unknown key, so `date` is missing.
    // 9223372036854775808 is one above the i64 maximum. A duplicate is refused at the second key,
    // column 18, before its value is read.
    const Row rows[] = {
        {std::string(kEntry), std::string(kEntry)},
        {eight, R"({"date":"d","gameSlug":"g","title":"G","version":"1","coverUrl":"","tier":2,)"
                R"("isForecast":false,"secondsUntil":5})"},
        {R"(["d","g","G","1","",2,false])",
         "error: invalid length 7, expected struct CalendarEntry with 8 elements at line 1 column 28"},
        {R"(["d","g","G","1","",2,false,5,6])", "error: trailing characters at line 1 column 31"},
        {R"({"date":"d","gameSlug":"g","version":"1","coverUrl":"","isForecast":true,"secondsUntil":1})",
         "error: missing field `title` at line 1 column 90"},
        {R"({"date":"d","gameSlug":"g","title":"G","version":"1","coverUrl":null})",
         "error: invalid type: null, expected a string at line 1 column 68"},
        {R"({"Date":"d"})", "error: missing field `date` at line 1 column 12"},
        {R"({"tier":3.0})", "error: invalid type: floating point `3.0`, expected i64 at line 1 column 11"},
        {R"({"tier":3e0})", "error: invalid type: floating point `3.0`, expected i64 at line 1 column 11"},
        {R"({"secondsUntil":9223372036854775808})",
         "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
        {R"({"isForecast":1})", "error: invalid type: integer `1`, expected a boolean at line 1 column 15"},
        {R"({"isForecast":"true"})",
         R"(error: invalid type: string "true", expected a boolean at line 1 column 20)"},
        {R"({"date":"a","date":"b"})", "error: duplicate field `date` at line 1 column 18"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(calendar_entry_from_json, row.input)), row.expected) << row.input;
}

TEST(CalendarEntryValue, ReadsEntryOrRefuses) {
    // Passes both readers because an entry may be an array or an object; null is neither and is
    // refused.
    auto entry = [](std::string_view text) {
        return outcome(read_value<CalendarEntry>(calendar_entry_from_value_array,
                                                 calendar_entry_from_value_object, text));
    };
    EXPECT_EQ(entry(R"({"x":[],"date":"d","gameSlug":"g","title":"G","version":"1","coverUrl":"c","tier":-1,)"
                    R"("isForecast":false,"secondsUntil":0})"),
              R"({"date":"d","gameSlug":"g","title":"G","version":"1","coverUrl":"c","tier":-1,)"
              R"("isForecast":false,"secondsUntil":0})");
    // The text reader reports the ninth element as trailing characters; here the array's length is
    // known, so the error gives it.
    EXPECT_EQ(entry(R"(["d","g","G","1","",2,false,5,6])"),
              "error: invalid length 9, expected fewer elements in array");
    EXPECT_EQ(entry(R"(["d","g"])"),
              "error: invalid length 2, expected struct CalendarEntry with 8 elements");
    EXPECT_EQ(entry("null"), "error: invalid type: null, expected struct CalendarEntry");
}

TEST(CalendarEntryValue, WritersAgreeAcrossForms) {
    const CalendarEntry e = read_whole(calendar_entry_from_json, kEntry).value();
    const json::Value v = calendar_entry_to_value(e);
    // The value form sorts its keys, `coverUrl` first, whereas the text writer keeps field order,
    // so the two outputs differ for the same entry.
    EXPECT_EQ(json::to_json(v),
              R"({"coverUrl":"","date":"2026-03-01T00:00:00Z","gameSlug":"g","isForecast":true,)"
              R"("secondsUntil":-30,"tier":2,"title":"G","version":"1.2"})");
    EXPECT_EQ(calendar_entry_from_value_object(v.as_object()).value(), e);
    EXPECT_EQ(calendar_entry_to_value(calendar_entry_from_value_object(v.as_object()).value()), v);

    json::Writer w;
    calendar_entry_to_json(e, w);
    // Writing what was read gives back the input byte for byte.
    EXPECT_EQ(w.take(), kEntry);
}

TEST(CalendarEntryFieldIndex, MatchesKeysExactly) {
    // The index is the field's place in the positional form, from 0 for `date` to 7 for
    // `secondsUntil`. "gameslug" differs from `gameSlug` only in case and must not match.
    const std::pair<std::string_view, std::optional<std::size_t>> rows[] = {
        {"date", 0}, {"gameSlug", 1}, {"coverUrl", 4}, {"secondsUntil", 7}, {"gameslug", std::nullopt},
    };
    for (const auto& [key, index] : rows)
        EXPECT_EQ(calendar_entry_field_index(key), index) << key;
}

} // namespace
} // namespace vmq
