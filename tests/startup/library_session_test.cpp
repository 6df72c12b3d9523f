// load_library_session against the fake site: live answers and their snapshot, the
// offline fallback, refused tokens, slow requests, and a session that changes while
// the requests are in flight. The limits are shortened so that no test waits long.

#include "app/command.h"
#include "auth/account.h"
#include "fake_site/site_routes.h"
#include "json/codec.h"
#include "library_cache/library_cache.h"
#include "startup/library_session.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::api_path;

// The tests prepare the fixture's shared app, state, limits and fake site, then run the load
// directly, on another thread or as a command. Outcomes show in three places: the answer itself,
// the state.offline flag and the snapshot on disk, which is read back through the cache functions.
// Tests that act during a load keep one order: set the held fault, start the load, wait until the
// site holds the request, change the session, release, and only then take the answer.
constexpr const char* no_snapshot =
    "Connection unavailable and no saved library for this platform. Connect once, then try again.";
// Port 1 on the loopback address normally has no listener, so connecting fails at once instead of
// running into a time limit.
constexpr const char* closed_origin = "http://127.0.0.1:1";

class LibrarySessionTest : public ::testing::Test {
  protected:
    // The token goes into both the state and the credential store. The load goes by the state's
    // copy: clearing that one alone yields "not logged in" in RefusedBeforeAnyRequest.
    void SetUp() override {
        app.data_dir = data;
        app.site_origin = site.origin();
        state.token.value = test::kValidToken;
        credentials.put("vmq-launcher", "token", test::kValidToken);
    }
    // Some tests end with a request still held, such as FirstFailureEndsTheWait. Releasing here
    // lets it finish before the site and the harness are destroyed.
    void TearDown() override { site.release(); }

    // The limits are read when the load runs, so a test has to change them before it starts one,
    // above all before load_async.
    Result<LibrarySession> load(const std::string& platform = "pc") {
        return load_library_session_within(app, state, platform, limits);
    }
    // The load on another thread, for tests that act while its requests are held.
    std::future<Result<LibrarySession>> load_async(const std::string& platform = "pc") {
        // std::launch::async is needed: a deferred load would start only at get(), and wait_held
        // before it would see no request. The platform is copied because the caller's string may
        // be gone, and the future's destructor waits for the load, so `this` outlives the thread.
        return std::async(std::launch::async, [this, platform] { return load(platform); });
    }
    fs::path cache_root() const { return data / "library-cache"; }
    // None stands for two cases: no entry for this token and platform, or an entry that does not
    // read as a session.
    std::optional<LibrarySession> snapshot(const std::string& token = test::kValidToken,
                                           const std::string& platform = "pc") const {
        auto value = load_library_cache(cache_root(), token, platform);
        if (!value)
            return std::nullopt;
        auto session = library_session_from_value(*value);
        if (!session.ok())
            return std::nullopt;
        return session.value();
    }
    // A snapshot as an earlier live answer left it.
    LibrarySession store_snapshot(const std::string& token = test::kValidToken) const {
        // Games and calendar stay empty and cached_at lies far in the past, so a test can tell
        // this snapshot from a live answer, which has two games and the current time.
        LibrarySession saved;
        saved.me = Me{42, "Avery Lin", 2, "patreon"};
        saved.cached_at = 1700000000;
        EXPECT_TRUE(save_library_cache(cache_root(), token, "pc", library_session_value(saved)).ok());
        return saved;
    }

    test::FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    SessionLimits limits{2s, 1s};
    vmq::test::TempDir temp_{"vmq-session"};
    // Declaration order matters from here on: data is built from temp_, and the references below
    // bind into harness, so each has to follow what it uses.
    fs::path data = temp_.path() / "data";
    test::AppHarness harness;
    App& app = harness.app();
    AppState& state = harness.state();
    test::FakeCredentialStore& credentials = harness.credentials();
};

TEST_F(LibrarySessionTest, LiveSessionIsAnsweredAndSaved) {
    // Starts as true so that the check for false below shows that the live answer cleared it.
    state.offline = true;
    const auto before = std::chrono::system_clock::now();
    auto session = load("mac");
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_EQ(session->me.name, "Avery Lin");
    ASSERT_EQ(session->games.size(), 2u);
    EXPECT_EQ(session->games[0].platform, "mac");
    EXPECT_EQ(session->calendar.size(), 2u);
    EXPECT_FALSE(session->offline);
    // Cut to whole seconds, as cached_at is, so the lower bound holds within the same second: a
    // start at 100.9 gives 100, and stamps from 100 to 105 pass.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_GE(session->cached_at, static_cast<std::uint64_t>(now));
    EXPECT_LE(session->cached_at, static_cast<std::uint64_t>(now) + 5);
    EXPECT_FALSE(state.offline.load());
    EXPECT_EQ(snapshot(test::kValidToken, "mac"), session.value());
    EXPECT_EQ(site.requests_to(api_path("/library"))[0].header("authorization"),
              std::string("Bearer ") + test::kValidToken);
}

// Checked before anything else, so no token or data folder is needed to see them.
TEST_F(LibrarySessionTest, RefusedBeforeAnyRequest) {
    struct Row {
        const char* platform;
        bool token;
        bool data_dir;
        const char* error;
    };
    // The rows also fix the order of the checks. "PC" without token or folder reports the
    // platform, and "pc" without both reports the login, so platform comes before token and token
    // before folder. "PC" and "pc " show that neither case nor spaces are forgiven.
    const Row rows[] = {
        {"PC", false, false, "Unsupported platform"}, {"windows", true, true, "Unsupported platform"},
        {"", true, true, "Unsupported platform"},     {"pc ", true, true, "Unsupported platform"},
        {"pc", false, false, "not logged in"},        {"android", true, false, "unknown path"},
    };
    for (const Row& row : rows) {
        if (row.token)
            state.token.value = test::kValidToken;
        else
            state.token.value.reset();
        app.data_dir = row.data_dir ? data : fs::path();
        EXPECT_EQ(load(row.platform).error(), row.error) << row.platform;
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(LibrarySessionTest, SiteDownWithoutSnapshot) {
    app.site_origin = closed_origin;
    // Without a snapshot the load fails and leaves the flag as it was; trying both values rules
    // out that it is merely set to a constant.
    for (bool offline : {false, true}) {
        state.offline = offline;
        EXPECT_EQ(load().error(), no_snapshot);
        EXPECT_EQ(state.offline.load(), offline);
    }
    // A snapshot that does not read as a session counts as none.
    ASSERT_TRUE(save_library_cache(cache_root(), test::kValidToken, "pc", json::Value("not a session")).ok());
    EXPECT_EQ(load().error(), no_snapshot);
}

TEST_F(LibrarySessionTest, SiteDownAnswersTheSnapshot) {
    const LibrarySession saved = store_snapshot();
    app.site_origin = closed_origin;
    auto session = load();
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_TRUE(session->offline);
    EXPECT_EQ(session->cached_at, 1700000000u);
    EXPECT_EQ(session->me, saved.me);
    EXPECT_TRUE(state.offline.load());
    // Another platform of the same account has no snapshot.
    EXPECT_EQ(load("mac").error(), no_snapshot);
}

// Which failures of the profile or library fall back to the snapshot, and which are
// answered as they are.
TEST_F(LibrarySessionTest, FailuresOfProfileOrLibrary) {
    struct Row {
        const char* path;
        test::Fault fault;
        std::string error; // empty: the snapshot is answered
    };
    const std::string base = site.api_base();
    // Server errors (503, 500) and a dropped connection count as the site being unreachable and
    // give the snapshot. A 404, a 429 or a body that does not decode is reported instead, even
    // though a snapshot exists.
    const Row rows[] = {
        {"/library", {.status = 503}, ""},
        {"/me", {.status = 500}, ""},
        {"/me", {.close = true}, ""},
        {"/library",
         {.status = 404},
         "HTTP status client error (404 Not Found) for url (" + base + "/library?platform=pc)"},
        {"/me",
         {.status = 429},
         "HTTP status client error (429 Too Many Requests) for url (" + base + "/me)"},
        {"/me", {.body = "not json"}, "error decoding response body"},
        {"/library", {.body = R"({"tier":2})"}, "error decoding response body"},
    };
    // Stored once for all rows: neither kind of failure may remove or replace it, which the last
    // check of each pass confirms.
    store_snapshot();
    for (const Row& row : rows) {
        // Without this the fault of an earlier row would stay active; the 503 of /library would
        // still be there when the /me rows run.
        site.clear_faults();
        site.set_fault("GET", api_path(row.path), row.fault);
        state.offline = false;
        auto session = load();
        if (row.error.empty()) {
            ASSERT_TRUE(session.ok()) << row.path << ": " << session.error();
            EXPECT_TRUE(session->offline) << row.path;
            EXPECT_TRUE(state.offline.load()) << row.path;
        } else {
            EXPECT_EQ(session.error(), row.error) << row.path;
            EXPECT_FALSE(state.offline.load()) << row.path;
        }
        EXPECT_TRUE(snapshot().has_value()) << row.path;
    }
}

// The site refuses the current token: the snapshots of every account go, the state is
// offline, and the token stays for the pages to log out.
TEST_F(LibrarySessionTest, RefusedTokenWhileCurrent) {
    struct Row {
        const char* path;
        int status;
        const char* phrase;
    };
    for (const Row& row : {Row{"/me", 401, "401 Unauthorized"}, Row{"/library", 403, "403 Forbidden"}}) {
        store_snapshot();
        // A second account's snapshot shows that the whole cache folder goes, not just the entry
        // of the refused token.
        store_snapshot("token-other");
        state.offline = false;
        site.clear_faults();
        site.set_fault("GET", api_path(row.path), {.status = row.status});
        auto session = load();
        ASSERT_FALSE(session.ok());
        EXPECT_NE(session.error().find(row.phrase), std::string::npos) << session.error();
        EXPECT_FALSE(fs::exists(cache_root())) << row.path;
        EXPECT_TRUE(state.offline.load()) << row.path;
        EXPECT_EQ(state.token.value, test::kValidToken);
        EXPECT_EQ(credentials.stored("vmq-launcher", "token"), test::kValidToken);
    }
}

// A refusal that arrives after a logout belongs to the old session: nothing is removed.
TEST_F(LibrarySessionTest, RefusedTokenAfterLogout) {
    site.set_fault("GET", api_path("/me"), {.status = 401, .hold = true});
    auto pending = load_async();
    // Logging out only once the site holds the request makes sure that it was sent for the old
    // session.
    ASSERT_TRUE(site.wait_held(1));
    ASSERT_TRUE(logout(app, state).ok());
    state.token.value = "token-next";
    store_snapshot("token-next");
    site.release();
    auto session = pending.get();
    ASSERT_FALSE(session.ok());
    EXPECT_NE(session.error().find("401"), std::string::npos) << session.error();
    // Handling this 401 like one for the current token would have deleted the cache folder and
    // this snapshot with it.
    EXPECT_TRUE(snapshot("token-next").has_value());
    EXPECT_FALSE(state.offline.load());
}

TEST_F(LibrarySessionTest, ProfileAndLibraryAreRequestedTogether) {
    site.set_fault("GET", api_path("/me"), {.hold = true});
    site.set_fault("GET", api_path("/library"), {.hold = true});
    // Longer than the 5 s wait below, so the load cannot give up before both requests have
    // arrived. Requests sent one after the other would never be held as a pair.
    limits.me_and_library = 10s;
    auto pending = load_async();
    EXPECT_TRUE(site.wait_held(2, 5s));
    site.release();
    auto session = pending.get();
    EXPECT_TRUE(session.ok()) << session.error();
}

// The first failure ends the wait; the other request is not awaited.
TEST_F(LibrarySessionTest, FirstFailureEndsTheWait) {
    site.set_fault("GET", api_path("/me"), {.hold = true});
    site.set_fault("GET", api_path("/library"), {.status = 404});
    // With 10 s allowed, an answer within 5 s can only come from the 404, not from the time limit.
    limits.me_and_library = 10s;
    auto pending = load_async();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    EXPECT_NE(pending.get().error().find("404"), std::string::npos);
}

TEST_F(LibrarySessionTest, SlowProfileFallsBackToTheSnapshot) {
    store_snapshot();
    site.set_fault("GET", api_path("/me"), {.hold = true});
    limits.me_and_library = 300ms;
    auto session = load();
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_TRUE(session->offline);
    EXPECT_EQ(session->cached_at, 1700000000u);
    EXPECT_TRUE(state.offline.load());

    // /me is still held, so the second load times out as well and now has nothing to fall back on.
    fs::remove_all(cache_root());
    EXPECT_EQ(load().error(), no_snapshot);
}

TEST_F(LibrarySessionTest, SlowOrFailingCalendarGivesAnEmptyOne) {
    // The calendar is optional: a timeout and a 500 both leave a live session with its two games,
    // and that session is saved with an empty calendar.
    for (test::Fault fault : {test::Fault{.hold = true}, test::Fault{.status = 500}}) {
        site.clear_faults();
        site.set_fault("GET", api_path("/calendar"), fault);
        limits.calendar = 300ms;
        auto session = load();
        ASSERT_TRUE(session.ok()) << session.error();
        EXPECT_FALSE(session->offline);
        EXPECT_TRUE(session->calendar.empty());
        EXPECT_EQ(session->games.size(), 2u);
        ASSERT_TRUE(snapshot().has_value());
        EXPECT_TRUE(snapshot()->calendar.empty());
        site.release();
    }
}

TEST_F(LibrarySessionTest, LogoutWhileInFlight) {
    // A live answer that is accepted clears this flag, so finding it still true at the end shows
    // that the discarded one did not touch the state.
    state.offline = true;
    site.set_fault("GET", api_path("/library"), {.hold = true});
    auto pending = load_async();
    ASSERT_TRUE(site.wait_held(1));
    ASSERT_TRUE(logout(app, state).ok());
    site.release();
    EXPECT_EQ(pending.get().error(), "Session changed; retry.");
    EXPECT_FALSE(fs::exists(cache_root()));
    EXPECT_TRUE(state.offline.load());
}

// Another account paired meanwhile: the same token text is not enough, the generation counts.
TEST_F(LibrarySessionTest, SessionChangedByGenerationAlone) {
    site.set_fault("GET", api_path("/me"), {.hold = true});
    auto pending = load_async();
    ASSERT_TRUE(site.wait_held(1));
    // The token stays the same, so only the generation tells the load that its answer belongs to
    // an earlier session.
    state.session_generation.fetch_add(1);
    site.release();
    EXPECT_EQ(pending.get().error(), "Session changed; retry.");
    EXPECT_FALSE(fs::exists(cache_root()));
}

TEST_F(LibrarySessionTest, UnsavableSnapshotKeepsTheLiveAnswer) {
    fs::create_directories(data);
    // A plain file in this place keeps the cache folder from being created, so saving fails. The
    // temporary stream closes at the end of the statement, before the load starts.
    std::ofstream(cache_root()) << "a file where the cache folder belongs";
    state.offline = true;
    auto session = load();
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_FALSE(session->offline);
    EXPECT_FALSE(state.offline.load());
}

// The command row: async, the "platform" key, the session's answer form.
TEST_F(LibrarySessionTest, ThroughTheCommandTable) {
    std::promise<Result<std::string>> answered;
    auto answer = answered.get_future();
    // The callback refers to the local promise, so the test has to wait for the answer before it
    // returns.
    ASSERT_TRUE(dispatch_command(
        app, state, CommandCall{"load_library_session", R"({"platform":"pc"})", [&](Result<std::string> r) {
                                    answered.set_value(std::move(r));
                                }}));
    auto text = answer.get();
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_TRUE(text->starts_with(R"({"me":{"userId":42,)")) << text.value();
    // The value of cachedAt is left out of the comparison because it changes with each run.
    EXPECT_NE(text->find(R"("offline":false,"cachedAt":)"), std::string::npos) << text.value();
}

} // namespace
} // namespace vmq
