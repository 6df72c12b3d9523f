// get_me, get_library and get_calendar against the fake site: their answers as
// the pages receive them, and their failure texts.

#include "commands/catalogue.h"
#include "fake_site/site_routes.h"
#include "records/answers.h"
#include "support/app_harness.h"

#include <gtest/gtest.h>

namespace vmq {
namespace {

using test::api_path;

// Calls the three catalogue commands directly against the fake site and checks both the parsed
// records and the JSON or error text made from them. Each test starts with a valid token set
// straight into the state. Site data, faults and the token are then varied to reach the other
// answers, and the site's request log shows what was sent.
class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.site_origin = site.origin();
        state.token.value = test::kValidToken;
    }

    test::FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    test::AppHarness harness;
    App& app = harness.app();
    AppState& state = harness.state();
};

TEST_F(CatalogueTest, WithoutTokenNothingIsSent) {
    state.token.value.reset();
    EXPECT_EQ(get_me(app, state).error(), "not logged in");
    EXPECT_EQ(get_library(app, state, "pc").error(), "not logged in");
    EXPECT_EQ(get_calendar(app, state).error(), "not logged in");
    // The token is looked up before any request is made, so a logged-out launcher stays off the
    // network.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(CatalogueTest, GetMeAnswersTheProfileWithEveryKey) {
    auto me = get_me(app, state);
    ASSERT_TRUE(me.ok()) << me.error();
    EXPECT_EQ(me_response(me.value()), R"({"userId":42,"name":"Avery Lin","tier":2,"source":"patreon"})");

    // An extra key is dropped; a missing "source" is answered empty.
    store->edit([](test::SiteData& d) { d.me = R"({"userId":7,"name":"Kim","tier":0,"badge":"gold"})"; });
    // The second call shows the edited profile, so get_me asks the site each time instead of
    // keeping the first answer.
    auto minimal = get_me(app, state);
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    EXPECT_EQ(me_response(minimal.value()), R"({"userId":7,"name":"Kim","tier":0,"source":""})");
}

TEST_F(CatalogueTest, GetLibraryAnswersTheGamesInTheSitesOrder) {
    auto games = get_library(app, state, "mac");
    ASSERT_TRUE(games.ok()) << games.error();
    ASSERT_EQ(games->size(), 2u);
    EXPECT_EQ((*games)[0].slug, test::kFullSlug);
    EXPECT_EQ((*games)[0].platform, "mac");
    EXPECT_EQ((*games)[1].slug, test::kMinimalSlug);
    // The default is fixed at "pc" and does not follow the "mac" that was asked for.
    EXPECT_EQ((*games)[1].platform, "pc"); // defaulted
    EXPECT_EQ(site.requests().back().target, api_path("/library") + "?platform=mac");
}

// Any platform text goes to the site unchanged; its answer is the answer.
TEST_F(CatalogueTest, GetLibraryPassesUnknownPlatformsOn) {
    auto games = get_library(app, state, "ios");
    ASSERT_TRUE(games.ok()) << games.error();
    // An empty list is a successful answer, not a failure.
    EXPECT_EQ(games_response(games.value()), "[]");
    EXPECT_EQ(site.requests().back().target, api_path("/library") + "?platform=ios");
}

TEST_F(CatalogueTest, GetCalendarAnswersTheEntries) {
    auto entries = get_calendar(app, state);
    ASSERT_TRUE(entries.ok()) << entries.error();
    // Stops the test here on a wrong count, since the entries are indexed below.
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].game_slug, test::kFullSlug);
    EXPECT_TRUE(
        calendar_response(entries.value()).starts_with(R"([{"date":"2026-12-24T18:00:00Z","gameSlug")"));
}

// The failure texts the pages show, including the ones they read as an ended session.
TEST_F(CatalogueTest, FailureTexts) {
    const std::string base = site.api_base();
    state.token.value = test::kRevokedToken;
    EXPECT_EQ(get_me(app, state).error(),
              "HTTP status client error (401 Unauthorized) for url (" + base + "/me)");
    // The valid token goes back so that the failures below come from the planted faults and not
    // from another 401.
    state.token.value = test::kValidToken;

    // Valid JSON of the wrong shape gives the same text as a body that cannot be parsed.
    site.set_fault("GET", api_path("/calendar"), {.body = R"({"items":[]})"});
    EXPECT_EQ(get_calendar(app, state).error(), "error decoding response body");

    site.set_fault("GET", api_path("/library"), {.status = 502});
    // The address in the text includes the query.
    EXPECT_EQ(get_library(app, state, "pc").error(),
              "HTTP status server error (502 Bad Gateway) for url (" + base + "/library?platform=pc)");

    // The connection closes without an answer, so there is no status to name and the text speaks
    // of sending instead. This fault stays on /me, which is why it comes after the 401 check of
    // the same path.
    site.set_fault("GET", api_path("/me"), {.close = true});
    EXPECT_EQ(get_me(app, state).error(), "error sending request for url (" + base + "/me)");
}

} // namespace
} // namespace vmq
