// The catalogue and review commands through the command table, as the pages call
// them: argument keys, kinds and answer encoders of their rows.

#include "app/command.h"
#include "fake_site/site_routes.h"
#include "support/app_harness.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace vmq {
namespace {

// Sends commands by name with JSON argument text through the dispatcher and flattens each outcome
// into one string, "ok" plus the encoded answer or "err" plus the message. This covers the step
// between raw arguments and the typed calls: key names, value kinds and the encoding of results.
// The fake site supplies the data and its request log shows what, if anything, was sent.
class SiteCommandsDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.site_origin = site.origin();
        state.token.value = test::kValidToken;
    }

    // Turns the callback style into a blocking call. The callback holds its own share of the
    // promise, so the promise lives as long as either side needs it, whichever thread answers.
    std::string call(const std::string& name, const std::string& args) {
        auto answered = std::make_shared<std::promise<Result<std::string>>>();
        auto answer = answered->get_future();
        CommandCall c{name, args, [answered](Result<std::string> r) { answered->set_value(std::move(r)); }};
        // Returns before the wait: for an unknown name nothing would fulfil the promise, and get()
        // would block for ever.
        if (!dispatch_command(app, state, std::move(c)))
            return "no such command";
        auto r = answer.get();
        return r.ok() ? "ok " + r.value() : "err " + r.error();
    }

    test::FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    test::AppHarness harness;
    App& app = harness.app();
    AppState& state = harness.state();
};

TEST_F(SiteCommandsDispatchTest, RowsDecodeTheirKeysAndEncodeTheirAnswers) {
    EXPECT_EQ(call("get_me", "{}"), R"(ok {"userId":42,"name":"Avery Lin","tier":2,"source":"patreon"})");
    // Only the start of the longer answers is compared, enough to tell an array of games from an
    // object.
    EXPECT_TRUE(
        call("get_library", R"({"platform":"android"})").starts_with(R"(ok [{"slug":"moonlit-letters")"));
    EXPECT_TRUE(call("get_calendar", "{}").starts_with(R"(ok [{"date":)"));
    EXPECT_TRUE(call("get_reviews", R"({"slug":"quiet-harbor"})").starts_with(R"(ok {"summary":)"));
    // The integer 5 is accepted for the rating and posted as 5.0, the "text" argument travels as
    // "review_text", and a command without a value answers null.
    EXPECT_EQ(call("submit_review", R"({"slug":"s","version":"v","rating":5,"text":"t","perspective":"p"})"),
              "ok null");
    EXPECT_EQ(site.requests().back().body,
              R"({"perspective":"p","rating":5.0,"review_text":"t","slug":"s","version":"v"})");
}

TEST_F(SiteCommandsDispatchTest, BadArgumentsFailBeforeAnyRequest) {
    EXPECT_TRUE(call("get_library", "{}").starts_with("err invalid args `platform`"));
    // A number inside a string is not converted: "5" is refused, and the message names the
    // offending key.
    EXPECT_TRUE(
        call("submit_review", R"({"slug":"s","version":"v","rating":"5","text":"t","perspective":"p"})")
            .starts_with("err invalid args `rating`"));
    EXPECT_TRUE(site.requests().empty());
}

} // namespace
} // namespace vmq
