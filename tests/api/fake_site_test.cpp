// The fake site's own behaviour that other suites lean on: the pairing flow, and
// faults limited in count or matched by path prefix.

#include "api/http.h"
#include "fake_site/site_routes.h"

#include <gtest/gtest.h>

namespace vmq::test {
namespace {

class FakeSiteTest : public ::testing::Test {
  protected:
    // A transport failure is recorded without ending the test, and an empty Response comes back so
    // the caller's own checks still run. The body is attached for POST only.
    http::Response send(const std::string& method, const std::string& path, std::string body = {}) {
        http::Request r;
        r.method = method;
        r.url = site.origin() + path;
        if (method == "POST")
            r.body = std::move(body);
        auto reply = client.fetch(r);
        EXPECT_TRUE(reply.ok()) << reply.failure().detail;
        return reply.ok() ? reply.value() : http::Response{};
    }

    FakeSite site;
    // Must stay below `site`: members are initialised in order of declaration, and this one
    // registers its routes on it.
    std::shared_ptr<SiteStore> store = add_site_routes(site);
    http::Client client;
};

// The same poll reads "pending" before the page is opened with the code and "paired" after. A code
// that was never started polls as "expired", and its page is a 404.
TEST_F(FakeSiteTest, PairingCodeIsApprovedByThePairingPage) {
    auto start = send("POST", api_path("/session/start"));
    EXPECT_EQ(start.body, R"({"code":"PAIR-1"})");
    const std::string poll = api_path("/session/poll");
    EXPECT_EQ(send("POST", poll, R"({"code":"PAIR-1"})").body, R"({"status":"pending","token":null})");
    EXPECT_EQ(send("GET", "/?vmq_pair=PAIR-1").head.status, 200);
    EXPECT_EQ(send("POST", poll, R"({"code":"PAIR-1"})").body,
              R"({"status":"paired","token":"token-paired-PAIR-1"})");
    EXPECT_EQ(send("POST", poll, R"({"code":"PAIR-9"})").body, R"({"status":"expired","token":null})");
    EXPECT_EQ(send("GET", "/?vmq_pair=PAIR-9").head.status, 404);

    // The issued token is accepted from then on.
    http::Request me;
    me.url = site.api_base() + "/me";
    me.headers = {{"authorization", "Bearer token-paired-PAIR-1", true}};
    EXPECT_EQ(client.fetch(me)->head.status, 200);
}

TEST_F(FakeSiteTest, FaultsCountDownAndMatchPrefixes) {
    site.route("GET", "/files/.*", [](const Call&) { return Reply::bytes("data"); });
    // The count belongs to the fault, not to a path: /files/a and /files/b/c use up its two times,
    // so the third request reaches the route.
    site.set_fault("GET", "/files/*", {.status = 503, .times = 2});
    EXPECT_EQ(send("GET", "/files/a").head.status, 503);
    EXPECT_EQ(send("GET", "/files/b/c").head.status, 503);
    EXPECT_EQ(send("GET", "/files/a").head.status, 200);

    // Without the "*" the path must match in full, so /files/ab still gets its data.
    site.set_fault("GET", "/files/a", {.status = 404});
    EXPECT_EQ(send("GET", "/files/a").head.status, 404);
    EXPECT_EQ(send("GET", "/files/ab").head.status, 200);
    // The 503, the 200 and the 404: requests answered by a fault are logged like the others.
    EXPECT_EQ(site.requests_to("/files/a").size(), 3u);
}

} // namespace
} // namespace vmq::test
