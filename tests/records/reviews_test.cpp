/*
 * Checks the reviews document and its two kinds of list element, both as parts of the document and
 * on their own. Tables of texts go through the readers and outcome() to a single string, either
 * normalised JSON or an error with its position. Two further tests cover writing: one reads the
 * same content in different forms and expects identical output, the other appends two elements to
 * one shared json::Writer. Expected texts also fix number formatting, since an f64 read as 4 must
 * be written as 4.0.
 */
#include "json/codec.h"
#include "records/reviews.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_whole;

struct Row {
    std::string input;
    std::string expected;
};

// What the document looks like when nothing but an empty summary was read. Fields with defaults
// are still written, so a reader of the answer finds every key present.
constexpr const char* kEmptyWritten =
    R"({"summary":{"avg":0.0,"ratingCount":0,"reviewCount":0},"reviews":[],"mine":[],"distribution":[]})";

TEST(LauncherReviewsText, ReadsDocumentOrRefuses) {
    // "summary" has no default although all of its own fields do: {"summary":{}} and [{}] are
    // accepted, {} and [] are not. The counts in "distribution" must be written as integers, so
    // 2.0 is refused, and so is -0, which the parser takes as the floating-point number -0.0. The
    // list is not checked for length or sign; [3,0,-1] passes through unchanged.
    const Row rows[] = {
        {R"({"summary":{}})", std::string(kEmptyWritten)},
        {R"([{}])", std::string(kEmptyWritten)},
        {R"({"summary":[],"distribution":[3,0,-1]})",
         R"({"summary":{"avg":0.0,"ratingCount":0,"reviewCount":0},"reviews":[],"mine":[],"distribution":[3,0,-1]})"},
        {"{}", "error: missing field `summary` at line 1 column 2"},
        {"[]", "error: invalid length 0, expected struct LauncherReviews with 4 elements at line 1 column 2"},
        {R"({"summary":{},"reviews":null})",
         "error: invalid type: null, expected a sequence at line 1 column 28"},
        {R"({"summary":{},"distribution":[2.0]})",
         "error: invalid type: floating point `2.0`, expected i64 at line 1 column 33"},
        {R"({"summary":{},"distribution":[-0]})",
         "error: invalid type: floating point `-0.0`, expected i64 at line 1 column 32"},
        {R"({"summary":{},"mine":[],"mine":[]})", "error: duplicate field `mine` at line 1 column 30"},
        {R"({"summary":{},"reviews":["x"]})",
         R"(error: invalid type: string "x", expected struct ReviewItem at line 1 column 28)"},
        {"null", "error: invalid type: null, expected struct LauncherReviews at line 1 column 4"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(launcher_reviews_from_json(row.input)), row.expected) << row.input;
}

// Elements may use either form independently of the document; the answer is always objects.
TEST(LauncherReviewsText, AnswerIsObjectFormWhateverWasRead) {
    // Adjacent literals are joined without a separator, so each piece has to carry its own
    // trailing comma.
    const std::string written =
        R"({"summary":{"avg":4.5,"ratingCount":2,"reviewCount":1},)"
        R"("reviews":[{"author":"a","rating":4.0,"reviewText":"t","gameVersion":"1","perspective":"p","createdAt":5}],)"
        R"("mine":[{"version":"1","displayVersion":"","rating":3.5,"reviewText":"m","perspective":"p"}],)"
        R"("distribution":[0,0,0,1,1]})";
    const std::string arrays = R"([[4.5,2,1],[["a",4,"t","1","p",5]],[["1","",3.5,"m","p"]],[0,0,0,1,1]])";
    // The summary and the "mine" element are objects here while the review is an array, and
    // "displayVersion" is left out, so its default has to match what the array text spells out.
    const std::string mixed =
        R"({"summary":{"avg":4.5,"ratingCount":2,"reviewCount":1},"reviews":[["a",4,"t","1","p",5]],)"
        R"("mine":[{"version":"1","rating":3.5,"reviewText":"m","perspective":"p"}],)"
        R"("distribution":[0,0,0,1,1]})";
    for (const std::string& input : {arrays, mixed}) {
        Result<LauncherReviews> r = launcher_reviews_from_json(input);
        // ASSERT rather than EXPECT, because the lines below dereference the result. A refusal
        // ends the test, so the second text is then not tried.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(launcher_reviews_response(*r), written);
        // Reading the answer back must give an equal record, which shows that writing loses
        // nothing the comparison looks at.
        EXPECT_EQ(launcher_reviews_from_json(written).value(), *r);
    }
}

TEST(ReviewItemText, ReadsReviewOrRefuses) {
    // Keys are case-sensitive: "Author" is skipped as unknown, and `author` is then reported
    // missing at the closing brace. Wrong types are reported as soon as they are met, so
    // {"createdAt":1.5} fails on the number and not on the five absent fields. An f64 accepts an
    // integer, but not digits in quotes.
    const Row rows[] = {
        {R"({"author":"a","rating":4,"reviewText":"t","gameVersion":"1","perspective":"p","createdAt":-5,"x":0})",
         R"({"author":"a","rating":4.0,"reviewText":"t","gameVersion":"1","perspective":"p","createdAt":-5})"},
        {R"(["a",7.25,"t","1","p",0])",
         R"({"author":"a","rating":7.25,"reviewText":"t","gameVersion":"1","perspective":"p","createdAt":0})"},
        {R"({"author":"a","rating":4,"reviewText":"t","gameVersion":"1","perspective":"p"})",
         "error: missing field `createdAt` at line 1 column 78"},
        {R"({"Author":"a","rating":4})", "error: missing field `author` at line 1 column 25"},
        {R"(["a",4,"t","1","p"])",
         "error: invalid length 5, expected struct ReviewItem with 6 elements at line 1 column 19"},
        {R"(["a",4,"t","1","p",5,6])", "error: trailing characters at line 1 column 22"},
        {R"({"createdAt":1.5})",
         "error: invalid type: floating point `1.5`, expected i64 at line 1 column 16"},
        {R"({"createdAt":-0})",
         "error: invalid type: floating point `-0.0`, expected i64 at line 1 column 15"},
        {R"({"rating":"4"})", R"(error: invalid type: string "4", expected f64 at line 1 column 13)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(review_item_from_json, row.input)), row.expected) << row.input;
}

// "displayVersion" has a default but "rating" after it has none.
TEST(MyReviewText, ReadsOwnReviewOrRefuses) {
    // The length in an error counts defaults that were filled in. For ["1"] the second field takes
    // its default, the third has none, and the message therefore says 2, the same as for ["1",""],
    // which does hold two elements. Only the column, 5 against 8, tells the two apart.
    const Row rows[] = {
        {R"({"version":"1","rating":5,"reviewText":"t","perspective":"p"})",
         R"({"version":"1","displayVersion":"","rating":5.0,"reviewText":"t","perspective":"p"})"},
        {R"(["1","v1",5,"t","p"])",
         R"({"version":"1","displayVersion":"v1","rating":5.0,"reviewText":"t","perspective":"p"})"},
        {R"({"version":"1","displayVersion":null})",
         "error: invalid type: null, expected a string at line 1 column 36"},
        {"[]", "error: invalid length 0, expected struct MyReview with 5 elements at line 1 column 2"},
        {R"(["1"])", "error: invalid length 2, expected struct MyReview with 5 elements at line 1 column 5"},
        {R"(["1",""])",
         "error: invalid length 2, expected struct MyReview with 5 elements at line 1 column 8"},
        {R"(["1","",5,"t"])",
         "error: invalid length 4, expected struct MyReview with 5 elements at line 1 column 14"},
        {R"({"rating":1,"perspective":"p"})", "error: missing field `version` at line 1 column 30"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(my_review_from_json, row.input)), row.expected) << row.input;
}

TEST(ReviewWriters, AppendOneObjectEach) {
    // The element writers append one object and no separator, so the caller puts the comma between
    // them. The braced values are positional and must follow the declaration order of the fields.
    json::Writer w;
    review_item_to_json({"a\"b", 3.5, "t", "1", "p", -1}, w);
    w.raw(',');
    my_review_to_json({"1", "", 0.1, "", ""}, w);
    EXPECT_EQ(w.take(),
              R"({"author":"a\"b","rating":3.5,"reviewText":"t","gameVersion":"1","perspective":"p",)"
              R"("createdAt":-1},{"version":"1","displayVersion":"","rating":0.1,"reviewText":"",)"
              R"("perspective":""})");
}

} // namespace
} // namespace vmq
