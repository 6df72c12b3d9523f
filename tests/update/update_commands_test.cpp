#include "fake_site/fake_site.h"
#include "fake_site/launcher_latest.h"
#include "support/app_harness.h"
#include "update/update_commands.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vmq {
namespace {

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
        test::HarnessSettings settings;
        settings.site_origin = site.origin();
        test::AppHarness h(settings);
        auto r = *h.call("check_update", "{}");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), c.answer);
    }
}

} // namespace
} // namespace vmq
