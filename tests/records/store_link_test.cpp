/*
 * Exercises three small records through both of their representations, JSON text and the generic
 * json::Value. The first three tests read text, where errors carry a position; the next reads the
 * same kinds of input as values, where they do not. The last two go the other way: writers to
 * values are checked for key order, and records are sent through value and text and compared with
 * what went in. The records differ in what may be left out, and that decides how short an array
 * may be.
 */
#include "json/codec.h"
#include "records/store_link.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_value;
using testing::read_whole;

// Views are enough because the rows hold only string literals, which live as long as the program.
struct Row {
    std::string_view input;
    std::string_view expected;
};

TEST(StoreLinkText, ReadsAndWritesOrRefuses) {
    // Both fields are required. An array that is too short is reported at its closing bracket, one
    // that is too long at the first surplus element: "c" starts at column 10.
    const Row rows[] = {
        {R"({"name":"a","url":"u","x":[1]})", R"({"name":"a","url":"u"})"},
        {R"(["a","u"])", R"({"name":"a","url":"u"})"},
        {R"({"name":"a"})", "error: missing field `url` at line 1 column 12"},
        {R"({})", "error: missing field `name` at line 1 column 2"},
        {R"(["a"])", "error: invalid length 1, expected struct StoreLink with 2 elements at line 1 column 5"},
        {R"(["a","b","c"])", "error: trailing characters at line 1 column 10"},
        {R"("x")", R"(error: invalid type: string "x", expected struct StoreLink at line 1 column 3)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(store_link_from_json, row.input)), row.expected) << row.input;
}

// "unlocksAt" may be null but has no default: the array form must still hold it.
TEST(PendingVersionText, ReadsAndWritesOrRefuses) {
    // Leaving "unlocksAt" out of an object gives null, but ["2",3] is refused with length 2. This
    // differs from a field with a default, which an array may omit. A null counts as a value when
    // duplicates are checked, so the second "unlocksAt" is refused at the end of its key, column
    // 58.
    const Row rows[] = {
        {R"({"version":"2","unlockTier":3})", R"({"version":"2","unlockTier":3,"unlocksAt":null})"},
        {R"(["2",3,null])", R"({"version":"2","unlockTier":3,"unlocksAt":null})"},
        {R"(["2",3,1700000000])", R"({"version":"2","unlockTier":3,"unlocksAt":1700000000})"},
        {R"(["2",3])",
         "error: invalid length 2, expected struct PendingVersion with 3 elements at line 1 column 7"},
        {R"({"version":"2","unlockTier":5.0})",
         "error: invalid type: floating point `5.0`, expected i64 at line 1 column 31"},
        {R"({"unlockTier":5})", "error: missing field `version` at line 1 column 16"},
        {R"({"version":"2","unlockTier":3,"unlocksAt":null,"unlocksAt":1})",
         "error: duplicate field `unlocksAt` at line 1 column 58"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(pending_version_from_json, row.input)), row.expected) << row.input;
}

// Every field has a default, so no array is too short; null never stands for a default.
TEST(ReviewSummaryText, ReadsAndWritesOrRefuses) {
    // Too many elements are still an error: in [1,2,3,4] the fourth starts at column 8. Negative
    // counts are accepted, as nothing beyond the type is checked.
    const Row rows[] = {
        {R"({})", R"({"avg":0.0,"ratingCount":0,"reviewCount":0})"},
        {R"([])", R"({"avg":0.0,"ratingCount":0,"reviewCount":0})"},
        {R"([4.5])", R"({"avg":4.5,"ratingCount":0,"reviewCount":0})"},
        {R"({"avg":4,"reviewCount":-2})", R"({"avg":4.0,"ratingCount":0,"reviewCount":-2})"},
        {R"({"avg":null})", "error: invalid type: null, expected f64 at line 1 column 11"},
        {R"({"ratingCount":null})", "error: invalid type: null, expected i64 at line 1 column 19"},
        {R"([1,2,3,4])", "error: trailing characters at line 1 column 8"},
        {R"(true)", "error: invalid type: boolean `true`, expected struct ReviewSummary at line 1 column 4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(review_summary_from_json, row.input)), row.expected) << row.input;
}

TEST(SmallRecordsValue, ReadOrRefuseWithoutPositions) {
    // read_value gets a reader for each form, and the record type is named explicitly. A value
    // that is neither array nor object, such as "a", is refused with the name of the struct. The
    // lambdas keep the pairs of readers together, so that a check cannot mix two records.
    auto link = [](std::string_view text) {
        return outcome(
            read_value<StoreLink>(store_link_from_value_array, store_link_from_value_object, text));
    };
    auto pending = [](std::string_view text) {
        return outcome(read_value<PendingVersion>(pending_version_from_value_array,
                                                  pending_version_from_value_object, text));
    };
    auto summary = [](std::string_view text) {
        return outcome(read_value<ReviewSummary>(review_summary_from_value_array,
                                                 review_summary_from_value_object, text));
    };
    EXPECT_EQ(link(R"(["a"])"), "error: invalid length 1, expected struct StoreLink with 2 elements");
    // The text reader stops at the third element and calls it trailing characters; here the whole
    // array is at hand, so the message gives its full length, 3.
    EXPECT_EQ(link(R"(["a","b","c"])"), "error: invalid length 3, expected fewer elements in array");
    EXPECT_EQ(link(R"("a")"), R"(error: invalid type: string "a", expected struct StoreLink)");
    // The rule for "unlocksAt" is the same as in text: absent is fine in an object but not in an
    // array.
    EXPECT_EQ(pending(R"({"version":"2","unlockTier":3})"),
              R"({"version":"2","unlockTier":3,"unlocksAt":null})");
    EXPECT_EQ(pending(R"(["2",3])"),
              "error: invalid length 2, expected struct PendingVersion with 3 elements");
    EXPECT_EQ(summary(R"([])"), R"({"avg":0.0,"ratingCount":0,"reviewCount":0})");
    EXPECT_EQ(summary(R"({"avg":"4"})"), R"(error: invalid type: string "4", expected f64)");
}

// Generic objects come out in ascending key order, an absent time as null.
TEST(SmallRecordsValue, WritersGiveKeyOrderedObjects) {
    // Keys compare byte by byte, so "unlockTier" precedes "unlocksAt": they first differ at T
    // against s, and capitals sort before small letters. The text writer would put "version"
    // first, as declared, so the two outputs are not interchangeable as strings.
    EXPECT_EQ(json::to_json(pending_version_to_value({"2", 3, std::nullopt})),
              R"({"unlockTier":3,"unlocksAt":null,"version":"2"})");
    EXPECT_EQ(json::to_json(review_summary_to_value({4.0, 7, 2})),
              R"({"avg":4.0,"ratingCount":7,"reviewCount":2})");
    // The list writer keeps the order of the links; only the keys within each object are sorted.
    EXPECT_EQ(json::to_json(store_links_to_value({{"Shop", "https://s"}, {"Wiki", "https://w"}})),
              R"([{"name":"Shop","url":"https://s"},{"name":"Wiki","url":"https://w"}])");
    EXPECT_EQ(json::to_json(store_links_to_value({})), "[]");
}

TEST(SmallRecordsValue, RoundTripThroughValueAndText) {
    // The address contains quotation marks, so the text half of the round trip also depends on
    // escaping when written and unescaping when read.
    const StoreLink link{"Shop", "https://s?a=1&b=\"2\""};
    const json::Value lv = json::to_value(link);
    EXPECT_EQ(store_link_from_value_object(lv.as_object()).value(), link);
    // Converting back once more catches a loss that the record's own comparison might not show.
    EXPECT_EQ(json::to_value(store_link_from_value_object(lv.as_object()).value()), lv);
    json::Writer lw;
    store_link_to_json(link, lw);
    EXPECT_EQ(outcome(read_whole(store_link_from_json, lw.take())),
              R"({"name":"Shop","url":"https://s?a=1&b=\"2\""})");

    const PendingVersion pending{"2.0", 3, 1700000000};
    json::Value v = pending_version_to_value(pending);
    EXPECT_EQ(pending_version_from_value_object(v.as_object()).value(), pending);
    EXPECT_EQ(json::to_value(pending_version_from_value_object(v.as_object()).value()), v);

    // 3.25 has an exact binary form, so it comes back unchanged and can be compared as text.
    const ReviewSummary summary{3.25, 10, 4};
    json::Writer w;
    review_summary_to_json(summary, w);
    EXPECT_EQ(outcome(read_whole(review_summary_from_json, w.take())),
              R"({"avg":3.25,"ratingCount":10,"reviewCount":4})");
    json::Value sv = review_summary_to_value(summary);
    EXPECT_EQ(review_summary_to_value(review_summary_from_value_object(sv.as_object()).value()), sv);
}

} // namespace
} // namespace vmq
