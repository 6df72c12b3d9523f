// Pairing against the fake site: the code and page address, the poll answers that
// pair and those that do not, and what a failing step leaves behind.

#include "api/http.h"
#include "auth/pairing.h"
#include "auth/session_token.h"
#include "fake_site/site_routes.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::api_path;

// Drives pair_begin and pair_check against a fake site, with a fake credential store and a cache
// file on disk. pair_begin gets a code and its page address; pair_check polls once with that code
// and answers false until the site says "paired". A paired answer then changes four things
// together: the stored token, the current token, the generation and the library cache. Tests
// script the site's answers by routes or faults, and after a failing step check that none of the
// four moved.
class PairingTest : public ::testing::Test {
  protected:
    // The cache file is planted before each test, so that its absence later can only mean that
    // pairing cleared the cache.
    void SetUp() override {
        fs::create_directories(cache_file().parent_path());
        std::ofstream(cache_file()) << "{}";
        app.data_dir = data;
        app.site_origin = site.origin();
    }

    // The folder name is arbitrary: pairing removes library-cache as a whole, whatever keys it
    // holds.
    fs::path cache_file() const { return data / "library-cache" / "key" / "1.json"; }
    std::optional<std::string> stored() const { return credentials.stored("vmq-launcher", "token"); }
    // The poll answers `body`, whatever the code.
    void poll_answers(std::string body) {
        // Takes the place of the route that add_site_routes made, and of an earlier call's. The
        // body is captured by value because the handler runs after this function has returned.
        site.route("POST", api_path("/session/poll"),
                   [body](const test::Call&) { return test::Reply::json(body); });
    }
    // Nothing of the account changed: no token stored or current, the cache in place.
    void expect_unchanged(std::uint64_t generation = 0) const {
        // Fits tests that start without a token; those that set one beforehand compare the fields
        // themselves.
        EXPECT_FALSE(stored().has_value());
        EXPECT_FALSE(state.token.value.has_value());
        EXPECT_EQ(state.session_generation.load(), generation);
        EXPECT_TRUE(fs::exists(cache_file()));
    }

    // The site must be built before the routes are added to it, and temp_ and harness before the
    // members that read them.
    test::FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    vmq::test::TempDir temp_{"vmq-pairing"};
    fs::path data = temp_.path() / "data";
    test::AppHarness harness;
    App& app = harness.app();
    AppState& state = harness.state();
    test::FakeCredentialStore& credentials = harness.credentials();
};

TEST_F(PairingTest, BeginAnswersTheCodeAndItsPage) {
    auto begun = pair_begin(app);
    ASSERT_TRUE(begun.ok()) << begun.error();
    EXPECT_EQ(begun.value(), (std::vector<std::string>{"PAIR-1", site.origin() + "/?vmq_pair=PAIR-1"}));
    const auto requests = site.requests_to(api_path("/session/start"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // Pairing is how a token is first obtained, so the request has to work without one.
    EXPECT_FALSE(requests[0].header("authorization").has_value());
    EXPECT_EQ(requests[0].body, "");
    expect_unchanged();
}

// The code goes into the address as the site gave it.
TEST_F(PairingTest, BeginKeepsTheCodeUnescaped) {
    site.route("POST", api_path("/session/start"),
               [](const test::Call&) { return test::Reply::json(R"({"code":"A&B C"})"); });
    auto begun = pair_begin(app);
    ASSERT_TRUE(begun.ok()) << begun.error();
    // Escaping would have turned the code into A%26B%20C.
    EXPECT_EQ(begun.value()[1], site.origin() + "/?vmq_pair=A&B C");
}

TEST_F(PairingTest, BeginFailsWithTheSitesText) {
    site.set_fault("POST", api_path("/session/start"), {.status = 503});
    EXPECT_EQ(pair_begin(app).error(), "HTTP status server error (503 Service Unavailable) for url (" +
                                           site.api_base() + "/session/start)");
}

// Pending, then approved on the pairing page: the token is stored, made current and
// the generation raised; the whole cache is gone.
TEST_F(PairingTest, PairsEndToEnd) {
    auto begun = pair_begin(app);
    ASSERT_TRUE(begun.ok()) << begun.error();
    const std::string code = begun.value()[0];

    auto pending = pair_check(app, state, code);
    ASSERT_TRUE(pending.ok()) << pending.error();
    // Pending is a successful answer of false, not an error, so the caller can simply ask again
    // with the same code.
    EXPECT_FALSE(pending.value());
    expect_unchanged();

    // The member opens the pairing page the launcher handed out.
    http::Client browser;
    // Fetching the page address is what approves the code on the fake site; without it the next
    // check would still be pending.
    http::Request page;
    page.url = begun.value()[1];
    auto opened = browser.fetch(page);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(opened->head.status, 200);

    auto paired = pair_check(app, state, code);
    ASSERT_TRUE(paired.ok()) << paired.error();
    EXPECT_TRUE(paired.value());
    EXPECT_EQ(stored(), "token-paired-" + code);
    EXPECT_EQ(session_token(state).value(), "token-paired-" + code);
    // Exactly 1: the pending check before it left the generation at 0.
    EXPECT_EQ(state.session_generation.load(), 1u);
    EXPECT_FALSE(fs::exists(data / "library-cache"));

    const auto polls = site.requests_to(api_path("/session/poll"));
    // Two checks, two requests: pair_check polls once for each call and leaves the waiting to its
    // caller.
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0].body, R"({"code":")" + code + R"("})");
    EXPECT_FALSE(polls[0].header("authorization").has_value());
}

TEST_F(PairingTest, PairingReplacesTheCurrentToken) {
    state.token.value = "token-old";
    // Starting from 5 tells a raise by one, to 6, from a reset to 1.
    state.session_generation = 5;
    poll_answers(R"({"status":"paired","token":"token-new"})");
    auto paired = pair_check(app, state, "X");
    ASSERT_TRUE(paired.ok()) << paired.error();
    EXPECT_EQ(state.token.value, "token-new");
    EXPECT_EQ(state.session_generation.load(), 6u);
}

// Only the exact status "paired" pairs; any other answer changes nothing.
TEST_F(PairingTest, PollAnswersThatDoNotPair) {
    struct Row {
        const char* body;
        std::optional<std::string> error; // none: answers false
    };
    // An expired code answers false just as a pending one does. "paired" without a usable token is
    // an error instead, and a missing status fails like a body that is not JSON.
    const Row rows[] = {
        {R"({"status":"pending","token":null})", std::nullopt},
        {R"({"status":"expired"})", std::nullopt},
        {R"({"status":"Paired","token":"t"})", std::nullopt},
        {R"({"status":"paired ","token":"t"})", std::nullopt},
        {R"({"status":"PAIRED","token":"t"})", std::nullopt},
        {R"({"status":"paired","token":null})", "paired without token"},
        {R"({"status":"paired"})", "paired without token"},
        {R"({"token":"t"})", "error decoding response body"},
        {"not json", "error decoding response body"},
    };
    // The rows share one state and one cache, so they are checked after each row, before the next
    // could hide a change.
    for (const Row& row : rows) {
        poll_answers(row.body);
        auto checked = pair_check(app, state, "X");
        if (row.error) {
            // ASSERT rather than EXPECT, because error() is read next and makes sense only on a
            // failed result.
            ASSERT_FALSE(checked.ok()) << row.body;
            EXPECT_EQ(checked.error(), *row.error) << row.body;
        } else {
            ASSERT_TRUE(checked.ok()) << row.body << ": " << checked.error();
            EXPECT_FALSE(checked.value()) << row.body;
        }
        expect_unchanged();
    }
}

TEST_F(PairingTest, PollFailureChangesNothing) {
    site.set_fault("POST", api_path("/session/poll"), {.status = 500});
    EXPECT_EQ(pair_check(app, state, "X").error(),
              "HTTP status server error (500 Internal Server Error) for url (" + site.api_base() +
                  "/session/poll)");
    expect_unchanged();
}

// A store that refuses the write: its text, and neither the state nor the cache change.
TEST_F(PairingTest, StoreRefusingTheWriteKeepsTheState) {
    // The old token is put in the state alone, not in the store, so it can be seen to survive the
    // refused write.
    state.token.value = "token-old";
    credentials.refuse_saves("credential store: the keyring is locked");
    poll_answers(R"({"status":"paired","token":"token-new"})");
    // The store is written before the state and the cache change; in the other order a refusal
    // would leave a session that is lost at the next start.
    EXPECT_EQ(pair_check(app, state, "X").error(), "credential store: the keyring is locked");
    EXPECT_EQ(state.token.value, "token-old");
    EXPECT_EQ(state.session_generation.load(), 0u);
    EXPECT_TRUE(fs::exists(cache_file()));
}

TEST_F(PairingTest, UnknownDataFolderStoresNothing) {
    // Clears the App's path only; the fixture's own data still points at the cache file, so
    // expect_unchanged can look for it. The poll does answer "paired", yet no token may reach the
    // store.
    app.data_dir.clear();
    poll_answers(R"({"status":"paired","token":"token-new"})");
    EXPECT_EQ(pair_check(app, state, "X").error(), "unknown path");
    expect_unchanged();
}

} // namespace
} // namespace vmq
