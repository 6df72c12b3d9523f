// get_reviews and submit_review against the fake site: the reviews document as
// answered, the exact posted bytes, and how the reply decides the outcome.

#include "commands/reviews.h"
#include "fake_site/site_routes.h"
#include "records/reviews.h"
#include "support/app_harness.h"

#include <gtest/gtest.h>

namespace vmq {
namespace {

using test::api_path;
using test::Reply;

// Drives the two review calls against a fake HTTP site and checks both sides of each exchange: the
// request the site recorded, and the value or error text the caller got back. SetUp points the app
// at the site and plants a valid token, so a test starts logged in and then takes away what it
// wants to see missing. Replies are changed either by queuing one in the store or by setting a
// fault on the site for one method and path.
class ReviewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.site_origin = site.origin();
        state.token.value = test::kValidToken;
    }

    // Only the rating varies. The fixed text holds quotes and a newline so that the posted body
    // also shows how the JSON is escaped.
    Result<void> submit(double rating = 4.0) {
        return submit_review(app, state, test::kFullSlug, "1.4.0", rating, "Nice \"ending\"\n", "Ren");
    }

    // Appends to a queue, so a test that scripts several replies must submit once for each to keep
    // them in step.
    void script_reply(int status, std::string body) {
        store->edit(
            [&](test::SiteData& d) { d.review_replies.push_back(Reply::json(std::move(body), status)); });
    }

    // Declaration order matters: the store is built from the site, and the two references point
    // into the harness, so both owners must come first.
    test::FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    test::AppHarness harness;
    App& app = harness.app();
    AppState& state = harness.state();
};

TEST_F(ReviewsTest, GetReviewsAnswersTheDocumentInObjectForm) {
    auto reviews = get_reviews(app, state, test::kFullSlug);
    ASSERT_TRUE(reviews.ok()) << reviews.error();
    EXPECT_EQ(site.requests().back().target, api_path("/reviews") + "?game=moonlit-letters");
    // The whole encoded text is compared, so key order and number form count: averages and ratings
    // keep a decimal point (5.0), while counts and times are plain integers.
    EXPECT_EQ(launcher_reviews_response(reviews.value()),
              R"({"summary":{"avg":4.5,"ratingCount":12,"reviewCount":2},)"
              R"("reviews":[{"author":"Mira","rating":5.0,"reviewText":"Lovely.","gameVersion":"1.4.0",)"
              R"("perspective":"Ren","createdAt":1760000000},)"
              R"({"author":"Tom","rating":4.0,"reviewText":"Good pacing.","gameVersion":"1.3.2",)"
              R"("perspective":"Ellis","createdAt":1750000000}],)"
              R"("mine":[{"version":"1.4.0","displayVersion":"1.4","rating":4.5,"reviewText":"Mine.",)"
              R"("perspective":"Ren"}],"distribution":[0,0,1,3,8]})");

    // A game with no reviews still yields all four keys, with zeros and empty arrays in place of
    // absent ones.
    auto sparse = get_reviews(app, state, test::kMinimalSlug);
    ASSERT_TRUE(sparse.ok()) << sparse.error();
    EXPECT_EQ(
        launcher_reviews_response(sparse.value()),
        R"({"summary":{"avg":0.0,"ratingCount":0,"reviewCount":0},"reviews":[],"mine":[],"distribution":[]})");
}

// Reading does not look at the offline flag; the site alone decides.
TEST_F(ReviewsTest, GetReviewsWorksWhileOfflineAndReportsRefusals) {
    state.offline = true;
    EXPECT_TRUE(get_reviews(app, state, test::kFullSlug).ok());
    // The slug is form-encoded in the query, so its spaces show up as plus signs in the reported
    // URL.
    EXPECT_EQ(get_reviews(app, state, "no such game").error(),
              "HTTP status client error (404 Not Found) for url (" + site.api_base() +
                  "/reviews?game=no+such+game)");

    // Valid JSON that lacks the other keys is refused as undecodable, not filled in with defaults.
    site.set_fault("GET", api_path("/reviews"), {.body = R"({"reviews":[]})"});
    EXPECT_EQ(get_reviews(app, state, test::kFullSlug).error(), "error decoding response body");

    state.token.value.reset();
    EXPECT_EQ(get_reviews(app, state, test::kFullSlug).error(), "not logged in");
}

TEST_F(ReviewsTest, SubmitPostsCompactSortedBodyWithAFloatRating) {
    struct Row {
        double rating;
        const char* written;
    } rows[] = {{3, "3.0"}, {4.5, "4.5"}, {0, "0.0"}, {-1, "-1.0"}, {12.25, "12.25"}};
    // Whole ratings must keep a fraction, so 3 is posted as 3.0. Zero and -1 are sent too: the
    // range is left for the site to judge.
    for (const auto& row : rows) {
        ASSERT_TRUE(submit(row.rating).ok());
        auto sent = site.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, api_path("/review"));
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + test::kValidToken);
        EXPECT_EQ(sent.body,
                  std::string(R"({"perspective":"Ren","rating":)") + row.written +
                      R"(,"review_text":"Nice \"ending\"\n","slug":"moonlit-letters","version":"1.4.0"})");
    }
}

// The reply's JSON decides, whatever the status.
TEST_F(ReviewsTest, ReplyTable) {
    // Success counts only as the JSON boolean true, and then any error text is ignored. Otherwise
    // a string under "error" is passed on as it is, even when empty; with none, as for
    // {"success":1} or [], the general message is used. A body that is not JSON, the empty one
    // included, gives the decoding error instead.
    struct Row {
        int status;
        std::string body;
        std::optional<std::string> error; // nullopt: answered null
    } rows[] = {
        {200, R"({"success":true})", std::nullopt},
        {200, R"({"success":true,"error":"ignored"})", std::nullopt},
        {500, R"({"success":true})", std::nullopt},
        {200, R"({"success":"true"})", "Failed to submit review"},
        {200, R"({"success":1})", "Failed to submit review"},
        {200, R"({"success":false,"error":"You already reviewed this version."})",
         "You already reviewed this version."},
        {400, R"({"error":"Rating out of range"})", "Rating out of range"},
        {200, R"({"error":""})", ""},
        {200, R"({"error":5})", "Failed to submit review"},
        {200, "[]", "Failed to submit review"},
        {200, "null", "Failed to submit review"},
        {401, R"({"code":"rest_forbidden","message":"Sorry, you are not allowed to do that."})",
         "Failed to submit review"},
        {500, "<html><body>Fatal error</body></html>", "error decoding response body"},
        {200, "", "error decoding response body"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        script_reply(row.status, row.body);
        auto result = submit();
        if (!row.error) {
            EXPECT_TRUE(result.ok()) << result.error();
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *row.error);
    }
}

TEST_F(ReviewsTest, SubmitIsRefusedOfflineBeforeTheTokenIsRead) {
    state.offline = true;
    EXPECT_EQ(submit().error(), "Reconnect to submit a review.");
    // With both the connection and the token gone, the offline message still wins, which fixes the
    // order of the two checks.
    state.token.value.reset();
    EXPECT_EQ(submit().error(), "Reconnect to submit a review.");
    EXPECT_TRUE(site.requests().empty());

    state.offline = false;
    // Back online, the missing token is what stops the call, again before anything reaches the
    // site.
    EXPECT_EQ(submit().error(), "not logged in");
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(ReviewsTest, SubmitReportsTransportFailures) {
    // The connection closes without a reply, so the error is the one for sending and names the
    // URL, unlike the decoding errors above.
    site.set_fault("POST", api_path("/review"), {.close = true});
    EXPECT_EQ(submit().error(), "error sending request for url (" + site.api_base() + "/review)");
}

} // namespace
} // namespace vmq
