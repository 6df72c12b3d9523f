#include "app/app.h"
#include "app/app_state.h"
#include "app/command.h"
#include "app/tasks.h"
#include "fake_site/fake_site.h"
#include "fake_site/launcher_latest.h"
#include "support/recording_events.h"
#include "update/update_commands.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vmq {
namespace {

struct Harness {
    testing::RecordingEventSink events;
    TaskPool tasks;
    BlockingPool blocking;
    AppState state;
    App app;

    explicit Harness(const std::string& origin) {
        app.site_origin = origin;
        app.events = &events;
        app.tasks = &tasks;
        app.blocking = &blocking;
    }

    Result<std::string> call(const std::string& name, const std::string& args) {
        auto answered = std::make_shared<std::promise<Result<std::string>>>();
        auto answer = answered->get_future();
        bool known = dispatch_command(app, state, {name, args, [answered](Result<std::string> r) {
                                                       answered->set_value(std::move(r));
                                                   }});
        if (!known) {
            return fail("not a command");
        }
        return answer.get();
    }
};

// The pages' call reaches the release document under the site's REST base and
// gets the answer's fields in their fixed order; the running version is 0.8.17.
TEST(UpdateCommands, CheckUpdateAnswersThePages) {
    struct Case {
        const char* document;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"version":"0.9.0","notes":"New.","portable":{"linux-x86_64":"https://example.invalid/p.tar.gz"}})",
         R"({"updateAvailable":true,"version":"0.9.0","notes":"New.","mode":"installer",)"
         R"("downloadUrl":"https://example.invalid/p.tar.gz"})"},
        {R"({"version":"0.8.17","notes":"Same."})",
         R"({"updateAvailable":false,"version":"","notes":"","mode":"installer","downloadUrl":""})"},
    };
    for (const auto& c : cases) {
        test::FakeSite site;
        test::add_launcher_latest_route(site)->set_document(c.document);
        Harness h(site.origin());
        auto r = h.call("check_update", "{}");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), c.answer);
    }
}

} // namespace
} // namespace vmq
