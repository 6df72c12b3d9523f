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

// perform_update through the command table. Nothing newer answers null; a newer
// package is fetched, but a build without an update key refuses to install it.
TEST(UpdateCommands, PerformUpdateRefusesAPackageWithoutAKey) {
    test::FakeSite site;
    auto release = test::add_launcher_latest_route(site);
    const std::string package = "launcher-0.9.0.tar.gz";
    release->put_package(package, "package bytes");
    test::HarnessSettings settings;
    settings.site_origin = site.origin();
    test::AppHarness h(settings);

    release->set_document(R"({"version":"0.8.17","notes":"Same."})");
    EXPECT_EQ(h.answer("perform_update"), "ok null");
    EXPECT_TRUE(site.requests_to(test::launcher_package_path(package)).empty());

    release->set_document(R"({"version":"0.9.0","url":")" + site.origin() +
                          test::launcher_package_path(package) + R"(","signature":"x"})");
    EXPECT_EQ(h.answer("perform_update"),
              "err This build has no update public key, so no package can be verified");
    EXPECT_EQ(site.requests_to(test::launcher_package_path(package)).size(), 1u);
}

} // namespace
} // namespace vmq
