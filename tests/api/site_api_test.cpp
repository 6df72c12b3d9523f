// The site call recipe and its four operations against the fake site: the
// failure value with its message texts, and the exact shape of each request.

#include "api/site_api.h"
#include "api/site_call.h"
#include "fake_site/site_routes.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace vmq {
namespace {

using test::api_path;
using test::FakeSite;
using test::Fault;
using test::kValidToken;

// Each test gets its own site. The order of the members matters: store and base are both
// initialised from site, so it must be declared before them. Initialising store is also what puts
// the standard routes on the site, although no test here reads it.
class SiteApiTest : public ::testing::Test {
  protected:
    FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    std::string base = site.api_base();
};

// Every way a call can fail, told by kind, facts and the exact message text.
TEST_F(SiteApiTest, FailureTable) {
    const std::string me_url = base + "/me";
    struct Row {
        const char* name;
        Fault fault;
        SiteErrorKind kind;
        std::uint16_t status;
        // Set only when the site's phrase says more than the standard one for its code: a 500 with
        // "Internal Server Error" leaves it empty, "Database Asleep" is kept. Kinds other than
        // status expect 0 and no reason.
        std::optional<std::string> reason;
        std::string message;
    } rows[] = {
        {"401",
         {.status = 401},
         SiteErrorKind::status,
         401,
         std::nullopt,
         "HTTP status client error (401 Unauthorized) for url (" + me_url + ")"},
        {"403",
         {.status = 403},
         SiteErrorKind::status,
         403,
         std::nullopt,
         "HTTP status client error (403 Forbidden) for url (" + me_url + ")"},
        {"404",
         {.status = 404},
         SiteErrorKind::status,
         404,
         std::nullopt,
         "HTTP status client error (404 Not Found) for url (" + me_url + ")"},
        {"503",
         {.status = 503},
         SiteErrorKind::status,
         503,
         std::nullopt,
         "HTTP status server error (503 Service Unavailable) for url (" + me_url + ")"},
        {"standard reason sent",
         {.status = 500, .reason = "Internal Server Error"},
         SiteErrorKind::status,
         500,
         std::nullopt,
         "HTTP status server error (500 Internal Server Error) for url (" + me_url + ")"},
        {"custom reason",
         {.status = 500, .reason = "Database Asleep"},
         SiteErrorKind::status,
         500,
         "Database Asleep",
         "HTTP status server error (500 Database Asleep) for url (" + me_url + ")"},
        {"unknown code",
         {.status = 499, .reason = ""},
         SiteErrorKind::status,
         499,
         std::nullopt,
         "HTTP status client error (499 <unknown status code>) for url (" + me_url + ")"},
        {"unknown code with reason",
         {.status = 499, .reason = "Client Closed Request"},
         SiteErrorKind::status,
         499,
         "Client Closed Request",
         "HTTP status client error (499 Client Closed Request) for url (" + me_url + ")"},
        {"empty body", {.body = ""}, SiteErrorKind::decode, 0, std::nullopt, "error decoding response body"},
        {"null body",
         {.body = "null"},
         SiteErrorKind::decode,
         0,
         std::nullopt,
         "error decoding response body"},
        {"no content",
         {.status = 204, .body = ""},
         SiteErrorKind::decode,
         0,
         std::nullopt,
         "error decoding response body"},
        {"missing key",
         {.body = R"({"userId":1,"name":"x"})"},
         SiteErrorKind::decode,
         0,
         std::nullopt,
         "error decoding response body"},
        {"trailing text",
         {.body = R"({"userId":1,"name":"x","tier":0} x)"},
         SiteErrorKind::decode,
         0,
         std::nullopt,
         "error decoding response body"},
        {"truncated body",
         {.truncate = 10},
         SiteErrorKind::body,
         0,
         std::nullopt,
         "error reading response body"},
        {"closed without reply",
         {.close = true},
         SiteErrorKind::send,
         0,
         std::nullopt,
         "error sending request for url (" + me_url + ")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fault set here takes the place of the previous row's, so the rows share one site and
        // differ only in what it answers to the same call.
        site.set_fault("GET", api_path("/me"), row.fault);
        auto me = fetch_me(base, kValidToken);
        ASSERT_FALSE(me.ok());
        const SiteError& e = me.failure();
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_EQ(e.status_code, row.status);
        EXPECT_EQ(e.reason, row.reason);
        EXPECT_EQ(e.message(), row.message);
        // Holds for the "closed without reply" row too: the connection was made before the site
        // dropped it, so it is a send failure but not a connect failure.
        // UnreachableSiteIsAConnectFailure covers the other case.
        EXPECT_FALSE(e.connect);
        EXPECT_FALSE(e.timed_out);
    }
}

TEST_F(SiteApiTest, UnreachableSiteIsAConnectFailure) {
    std::string gone_base;
    {
        // This second site lives only for the inner block. Its address was real a moment ago but
        // nothing answers there by the time of the call, while the fixture's own site keeps
        // running.
        FakeSite gone;
        gone_base = gone.api_base();
    }
    auto me = fetch_me(gone_base, kValidToken);
    ASSERT_FALSE(me.ok());
    EXPECT_EQ(me.failure().kind, SiteErrorKind::send);
    EXPECT_TRUE(me.failure().connect);
    EXPECT_EQ(me.failure().message(), "error sending request for url (" + gone_base + "/me)");
}

TEST_F(SiteApiTest, EndlessRedirectsGiveUp) {
    // The route redirects to itself, so the call can end only by giving up on following. The
    // failure is then told as its own kind, not as a 302 status, and names the address first asked
    // for.
    site.route("GET", api_path("/me"), [this](const test::Call&) {
        test::Reply r = test::Reply::text("", 302);
        r.headers = {{"Location", site.api_base() + "/me"}};
        return r;
    });
    auto me = fetch_me(base, kValidToken);
    ASSERT_FALSE(me.ok());
    EXPECT_EQ(me.failure().kind, SiteErrorKind::redirect);
    EXPECT_EQ(me.failure().message(), "error following redirect for url (" + base + "/me)");
}

TEST_F(SiteApiTest, AbandonedCallCountsAsTimedOut) {
    site.set_fault("GET", api_path("/calendar"), {.hold = true});
    std::atomic<bool> abort{false};
    // Waiting until the site holds the call makes the abort land in the middle of it; a flag set
    // earlier would test a call that had never started. As no head has arrived by then, the
    // failure is of kind send.
    std::thread timer([&] {
        site.wait_held(1);
        abort = true;
    });
    auto calendar = fetch_calendar(base, kValidToken, &abort);
    // The join must come before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program. The thread also uses
    // abort, which lives on this stack.
    timer.join();
    site.release();
    ASSERT_FALSE(calendar.ok());
    EXPECT_EQ(calendar.failure().kind, SiteErrorKind::send);
    EXPECT_TRUE(calendar.failure().timed_out);
}

// A token that cannot be a header value never reaches the network.
TEST_F(SiteApiTest, TokenWithALineBreakIsABuilderError) {
    // The last token has no line break, only the byte 0x01, so the rule covers other control
    // characters as well. The failure carries no address because it arises while the request is
    // still being built.
    for (const char* token : {"abc\ndef", "abc\r\nX-Injected: 1", "tab\x01"}) {
        auto me = fetch_me(base, token);
        ASSERT_FALSE(me.ok());
        EXPECT_EQ(me.failure().kind, SiteErrorKind::build);
        EXPECT_EQ(me.failure().message(), "builder error");
        EXPECT_FALSE(me.failure().address.has_value());
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(SiteApiTest, RevokedTokenIsRefusedWith401) {
    // No fault is set here: the 401 comes from the site's own routes looking at the token, unlike
    // the 401 row of FailureTable.
    auto me = fetch_me(base, test::kRevokedToken);
    ASSERT_FALSE(me.ok());
    EXPECT_EQ(me.failure().status_code, 401);
    EXPECT_NE(me.failure().message().find("401"), std::string::npos);
}

TEST_F(SiteApiTest, FetchMeSendsTheBearerAndReadsTheProfile) {
    auto me = fetch_me(base, kValidToken);
    ASSERT_TRUE(me.ok()) << me.failure().message();
    EXPECT_EQ(me->user_id, 42);
    EXPECT_EQ(me->name, "Avery Lin");
    EXPECT_EQ(me->source, "patreon");
    auto sent = site.requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, api_path("/me"));
    EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + kValidToken);
    EXPECT_FALSE(sent.header("content-type").has_value());
    EXPECT_EQ(sent.body, "");
}

TEST_F(SiteApiTest, RepliesInArrayFormAndWithExtraKeysAreAccepted) {
    // In array form the values are taken by position: user id, name, tier. The source is left out
    // and reads as empty, so it is optional, whereas the "missing key" row of FailureTable shows
    // that an object without a tier is refused.
    site.set_fault("GET", api_path("/me"), {.body = R"([7,"Kim",1])"});
    auto array_form = fetch_me(base, kValidToken);
    ASSERT_TRUE(array_form.ok());
    EXPECT_EQ(array_form->name, "Kim");
    EXPECT_EQ(array_form->source, "");

    // The unknown key holds a nested object with an array, so skipping it means skipping a whole
    // value and not just a plain one.
    site.set_fault("GET", api_path("/me"),
                   {.body = R"({"userId":7,"name":"Kim","tier":1,"avatar":{"x":[1]}})"});
    EXPECT_TRUE(fetch_me(base, kValidToken).ok());
}

// The platform stays one query pair whatever it holds.
TEST_F(SiteApiTest, LibraryPlatformIsFormEncoded) {
    auto library = fetch_library(base, kValidToken, "pc & mac");
    ASSERT_TRUE(library.ok()) << library.failure().message();
    EXPECT_TRUE(library->games.empty());
    // Form encoding turns the space into + and the & into %26. A bare & would end the platform at
    // "pc " and start a second query pair.
    EXPECT_EQ(site.requests().back().target, api_path("/library") + "?platform=pc+%26+mac");

    auto pc = fetch_library(base, kValidToken, "pc");
    ASSERT_TRUE(pc.ok());
    ASSERT_EQ(pc->games.size(), 2u);
    EXPECT_EQ(pc->games[0].slug, test::kFullSlug);
    EXPECT_EQ(pc->games[1].slug, test::kMinimalSlug);
}

// A site cannot make the launcher hold more than the bounds: twenty thousand and
// one games, a title of ten megabytes, ten thousand and one reviews. Each cut is
// logged once.
TEST_F(SiteApiTest, HugeLibraryAndReviewsComeWithinTheBounds) {
    const auto game = [](std::size_t i, std::string_view title) {
        return R"({"slug":"g)" + std::to_string(i) + R"(","title":")" + std::string(title) +
               R"(","requiredTier":0,"version":"1","distribution":"bundle","unlocked":true})";
    };
    // Game 0 carries the title of 10 x 1,048,576 bytes and the loop adds games 1 to 20,000, which
    // makes 20,001. The reply as a whole must stay under the library's reply limit, or the call
    // would fail as a body error before any bound applied.
    std::string games = R"({"tier":1,"games":[)" + game(0, std::string(10u << 20, 'T'));
    for (std::size_t i = 1; i <= 20'000; ++i)
        games += "," + game(i, "Title");
    site.set_fault("GET", api_path("/library"), {.body = games + "]}"});
    std::string reviews = R"({"summary":{},"reviews":[)";
    for (std::size_t i = 0; i <= 10'000; ++i)
        reviews +=
            std::string(i == 0 ? "" : ",") +
            R"({"author":"a","rating":5,"reviewText":"fine","gameVersion":"1","perspective":"p","createdAt":0})";
    site.set_fault("GET", api_path("/reviews"), {.status = 200, .body = reviews + "]}"});

    ::testing::internal::CaptureStderr();
    auto library = fetch_library(base, kValidToken, "pc");
    auto reviewed = fetch_reviews(base, kValidToken, "g0");
    // The capture ends before the first ASSERT, since a test that returned early would leave
    // stderr captured for the tests after it.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(library.ok()) << library.failure().message();
    ASSERT_EQ(library->games.size(), 20'000u);
    EXPECT_EQ(library->games[0].title, std::string(1024, 'T'));
    // Numbering starts at 0, so the last of the 20,000 kept games is g19999 and the one dropped is
    // g20000.
    EXPECT_EQ(library->games.back().slug, "g19999");
    ASSERT_TRUE(reviewed.ok()) << reviewed.failure().message() << log.substr(0, 300);
    EXPECT_EQ(reviewed->reviews.size(), 10'000u);
    // The whole log is compared, so any further line fails the test. The library's lines come
    // first because it was fetched first.
    EXPECT_EQ(log, "velmora-launcher: the site's library: games beyond the first 20000 dropped (1)\n"
                   "velmora-launcher: the site's library: titles cut to 1024 bytes (1)\n"
                   "velmora-launcher: the site's reviews: reviews beyond the first 10000 dropped (1)\n");
}

TEST_F(SiteApiTest, CalendarAnswersTheEntriesInOrder) {
    auto entries = fetch_calendar(base, kValidToken);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(entries.value()[0].game_slug, test::kFullSlug);
    EXPECT_EQ(entries.value()[1].game_slug, test::kMinimalSlug);
}

TEST_F(SiteApiTest, SignPathsPostsCompactSortedBody) {
    auto signed_urls = sign_paths(base, kValidToken, test::kFullSlug, "pc", {"game/a b.rpa", "x.txt"});
    ASSERT_TRUE(signed_urls.ok()) << signed_urls.failure().message();
    auto sent = site.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // The keys go out in alphabetical order and without spaces, whatever the order of the
    // arguments. The path with a space is sent as it is, and the answer's urls are looked up by
    // that same text.
    EXPECT_EQ(sent.body, R"({"game":"moonlit-letters","paths":["game/a b.rpa","x.txt"],"platform":"pc"})");
    EXPECT_EQ(signed_urls->urls.size(), 2u);
    EXPECT_TRUE(signed_urls->urls.at("game/a b.rpa").starts_with(site.origin() + "/files/"));

    // An empty list of paths is not answered locally: a request still goes out, with an empty
    // array.
    auto none = sign_paths(base, kValidToken, "g", "mac", {});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(site.requests().back().body, R"({"game":"g","paths":[],"platform":"mac"})");
    EXPECT_TRUE(none->urls.empty());
}

// Without the status rule the body of an error reply is read and handed back.
TEST_F(SiteApiTest, StatusRuleCanBeLeftOut) {
    site.set_fault("POST", api_path("/review"), {.status = 500, .body = R"({"error":"no"})"});
    SiteRequest request;
    request.method = "POST";
    request.path = "/review";
    request.token = kValidToken;
    // With the rule on, a 500 becomes a status failure, as in FailureTable. With it off, ok() says
    // only that a body was read, not that the site accepted the request, so the caller has to tell
    // an error from the body itself.
    request.status_rule = false;
    auto body = site_call(base, request);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body.value(), R"({"error":"no"})");
}

} // namespace
} // namespace vmq
