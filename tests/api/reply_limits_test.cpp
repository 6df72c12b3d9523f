// Every kind of site reply against a site that never stops sending and one that
// stops sending without closing: the call fails, soon, holding no more than its
// kind's limit.

#include "api/reply_bounds.h"
#include "api/site_api.h"
#include "api/site_call.h"
#include "fake_site/site_routes.h"
#include "fake_site/watchdog.h"
#include "support/peak_memory.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace vmq {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::api_path;
using test::FakeSite;
using test::Fault;
using test::kValidToken;

// The failure of a call, or none when it succeeded.
using Call = std::function<std::optional<SiteError>(const std::string& base, const CallControl& control)>;

template <class T> std::optional<SiteError> failure_of(const Outcome<T, SiteError>& outcome) {
    if (outcome.ok())
        return std::nullopt;
    return outcome.failure();
}

struct ReplyKind {
    const char* name;
    const char* method;
    const char* endpoint;
    std::size_t limit;
    Call call;
};

const ReplyKind kKinds[] = {
    {"profile", "GET", "/me", reply_bounds.profile_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_me(base, kValidToken, c));
     }},
    {"library", "GET", "/library", reply_bounds.library_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_library(base, kValidToken, "pc", c));
     }},
    {"calendar", "GET", "/calendar", reply_bounds.calendar_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_calendar(base, kValidToken, c));
     }},
    {"reviews", "GET", "/reviews", reply_bounds.reviews_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_reviews(base, kValidToken, "moonlit-letters", c));
     }},
    {"sprites", "GET", "/sprites", reply_bounds.sprites_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_published_sprites(base, kValidToken, "moonlit-letters", "pc", c));
     }},
    {"release", "GET", "/launcher/latest", reply_bounds.release_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_launcher_latest(base, {}, c));
     }},
    {"manifest", "GET", "/manifest", reply_bounds.manifest_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(fetch_manifest(base, kValidToken, "moonlit-letters", "pc", c));
     }},
    {"sign", "POST", "/sign", reply_bounds.sign_reply,
     [](const std::string& base, const CallControl& c) {
         return failure_of(sign_paths(base, kValidToken, "moonlit-letters", "pc", {"game/script.rpy"}, c));
     }},
};

class ReplyLimitsTest : public ::testing::TestWithParam<ReplyKind> {
  protected:
    void TearDown() override { site.release(); }

    FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    std::string base = site.api_base();
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A body without end (a valid start of JSON, then more of it forever) is read up to
// the kind's limit and no further; what the call held at its peak stays within
// about one and a half times that (a buffer and the next larger one while it grows).
TEST_P(ReplyLimitsTest, EndlessBodyFailsAtItsLimit) {
    const ReplyKind& kind = GetParam();
    site.set_fault(kind.method, api_path(kind.endpoint), {.status = 200, .body = "[[[[", .endless = true});
    const test::PeakMemory memory;
    const auto started = Clock::now();
    const auto failure = kind.call(base, {});
    const double took = ms_since(started);
    const std::size_t rise = memory.rise();
    std::printf("%s: endless reply failed after %.0f ms, peak memory rose %.1f MiB (limit %.0f MiB)\n",
                kind.name, took, rise / 1048576.0, kind.limit / 1048576.0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SiteErrorKind::body);
    EXPECT_EQ(failure->message().rfind("error reading response body: the reply is longer than ", 0), 0u)
        << failure->message();
    EXPECT_LT(rise, kind.limit + kind.limit / 2 + (16u << 20));
}

// A site that sends a few bytes of the body, or not even a head, and then nothing
// while it holds the connection fails as timed out at the stall limit; without a
// head it is a send failure, with one a body failure. (The limit leaves a busy
// machine time to send the head before it.)
TEST_P(ReplyLimitsTest, SilentReplyFailsAtTheStallLimit) {
    const ReplyKind& kind = GetParam();
    CallControl control;
    control.stall_limit = 1s;
    for (const bool head_sent : {false, true}) {
        SCOPED_TRACE(head_sent ? "after the head" : "before the head");
        Fault hold{.status = 200, .body = "[[[[[[[[", .hold = true};
        if (head_sent)
            hold.hold_after = 4;
        site.set_fault(kind.method, api_path(kind.endpoint), hold);
        const auto started = Clock::now();
        std::optional<SiteError> failure;
        {
            test::Watchdog watchdog(site, 10s);
            failure = kind.call(base, control);
            EXPECT_FALSE(watchdog.fired()) << "the call outlived its stall limit";
        }
        const double took = ms_since(started);
        site.release();
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->timed_out);
        EXPECT_EQ(failure->kind, head_sent ? SiteErrorKind::body : SiteErrorKind::send) << failure->message();
        // Either way the text says that it timed out, and after how long.
        const std::string said = "timed out after 1 s without receiving anything";
        if (head_sent)
            EXPECT_EQ(failure->message(), "error reading response body: " + said);
        else {
            const std::string text = failure->message();
            EXPECT_EQ(text.rfind("error sending request for url (" + base + kind.endpoint, 0), 0u) << text;
            EXPECT_TRUE(text.ends_with("): " + said)) << text;
        }
        EXPECT_GE(took, 1000);
        EXPECT_LT(took, 5000);
    }
}

// An abort flag set while the site holds the call ends it at once.
TEST_P(ReplyLimitsTest, AbortEndsAHeldCall) {
    const ReplyKind& kind = GetParam();
    site.set_fault(kind.method, api_path(kind.endpoint), {.hold = true});
    std::atomic<bool> abort{false};
    std::thread stopper([&] {
        site.wait_held(1);
        abort = true;
    });
    const auto started = Clock::now();
    const auto failure = kind.call(base, CallControl(&abort));
    stopper.join();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, SiteErrorKind::send);
    EXPECT_TRUE(failure->timed_out);
    EXPECT_LT(ms_since(started), 5000);
}

// A reply that announces a length over its limit is refused at its head, before
// any of the body is read.
TEST(ReplyLimits, AnnouncedLengthOverTheLimitIsNotRead) {
    FakeSite site;
    // The head announces the whole body; the fault sends none of it.
    site.set_fault("GET", api_path("/me"),
                   {.status = 200, .body = std::string(reply_bounds.profile_reply + 1, ' '), .truncate = 0});
    const auto me = fetch_me(site.api_base(), kValidToken);
    ASSERT_FALSE(me.ok());
    EXPECT_EQ(me.failure().kind, SiteErrorKind::body);
    EXPECT_EQ(me.failure().message(), "error reading response body: the reply is longer than 1 MiB");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplyLimitsTest, ::testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vmq
