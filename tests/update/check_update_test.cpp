/*
 * Runs check_for_update against a fake site and compares its answer, or its error text, with a
 * table. Each case gets a new FakeSite whose release route is set from the case's reply and, where
 * given, a fault; the expected text is then completed with that site's base, and the requests the
 * site saw are counted. Further tests cover a site that has gone, the mode carried into the
 * answer, and the marker that makes a folder a portable copy.
 */
#include "fake_site/fake_site.h"
#include "fake_site/launcher_latest.h"
#include "support/test_files.h"
#include "update/check_update.h"
#include "update/install_location.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::Reply;

constexpr const char* current = "0.8.17";

// Holds three different addresses, so the expected launcher-0.9.0.tar.gz shows that the check
// picked the portable entry for linux-x86_64, not the Windows one and not the url under platforms.
const char* newer_with_portable = R"({"version":"0.9.0","notes":"Faster installs.",
    "portable":{"linux-x86_64":"https://example.invalid/launcher-0.9.0.tar.gz",
                "windows-x86_64":"https://example.invalid/launcher-0.9.0.zip"},
    "platforms":{"linux-x86_64":{"url":"https://example.invalid/p.tar.gz","signature":"c2ln"}}})";

// The "nothing newer" answer: version, notes and address stay empty even when the document has
// notes, as in the "same version" case, and only the mode is filled.
UpdateInfo none(const std::string& mode) {
    return UpdateInfo{false, "", "", mode, ""};
}

struct CheckCase {
    const char* name;
    std::optional<Reply> reply; // what the site answers; none: leave the route's document
    std::optional<Fault> fault;
    Result<UpdateInfo> expected; // a failure: the check could not be made
};

// Either the same answer, or a failure with the same text.
void expect_check(const Result<UpdateInfo>& got, const Result<UpdateInfo>& want, const std::string& name) {
    // Both sides must agree on success before value() or error() is read. ASSERT leaves only this
    // helper, so the calling test carries on.
    ASSERT_EQ(got.ok(), want.ok()) << name << ": " << (got.ok() ? "answered" : got.error());
    if (want.ok())
        EXPECT_EQ(got.value(), want.value()) << name;
    else
        EXPECT_EQ(got.error(), want.error()) << name;
}

// Gives the table a Result<UpdateInfo> directly, so a failure can sit in the same field as an
// answer.
Result<UpdateInfo> failed(std::string text) {
    return fail(std::move(text));
}

TEST(CheckUpdate, AnswersFromTheReleaseDocument) {
    const CheckCase cases[] = {
        {"newer release with a portable package", Reply::json(newer_with_portable), std::nullopt,
         UpdateInfo{true, "0.9.0", "Faster installs.", "installer",
                    "https://example.invalid/launcher-0.9.0.tar.gz"}},
        {"newer release without portable packages", Reply::json(R"({"version":"0.9.0"})"), std::nullopt,
         UpdateInfo{true, "0.9.0", "", "installer", ""}},
        {"portable map without this platform",
         Reply::json(R"({"version":"1.0.0","notes":"n","portable":{"windows-x86_64":"w"}})"), std::nullopt,
         UpdateInfo{true, "1.0.0", "n", "installer", ""}},
        {"array form", Reply::json(R"(["0.8.18","Fixes."])"), std::nullopt,
         UpdateInfo{true, "0.8.18", "Fixes.", "installer", ""}},
        {"four-part version", Reply::json(R"({"version":"0.8.17.1"})"), std::nullopt,
         UpdateInfo{true, "0.8.17.1", "", "installer", ""}},
        {"same version", Reply::json(R"({"version":"0.8.17","notes":"n"})"), std::nullopt, none("installer")},
        {"pre-release of the running version", Reply::json(R"({"version":"0.8.17-rc.1"})"), std::nullopt,
         none("installer")},
        {"older version", Reply::json(R"({"version":"0.8.9"})"), std::nullopt, none("installer")},
        // No release published.
        {"status 204", Reply::json(newer_with_portable), Fault{.status = 204}, none("installer")},
        {"status 404", Reply::json(newer_with_portable, 404), std::nullopt, none("installer")},
        // The check could not be made: it fails, and never reads as "up to date".
        {"status 403", Reply::json(newer_with_portable, 403), std::nullopt,
         failed("HTTP status client error (403 Forbidden) for url (*/launcher/latest)")},
        {"status 500", Reply::json(newer_with_portable), Fault{.status = 500},
         failed("HTTP status server error (500 Internal Server Error) for url (*/launcher/latest)")},
        {"HTML page with status 200", Reply::text("<!doctype html><html><body>Maintenance</body></html>"),
         std::nullopt, failed("error decoding response body")},
        {"document without a version", Reply::json(R"({"notes":"n"})"), std::nullopt,
         failed("error decoding response body")},
        {"null notes", Reply::json(R"({"version":"0.9.0","notes":null})"), std::nullopt,
         failed("error decoding response body")},
        {"platform entry without url",
         Reply::json(R"({"version":"0.9.0","platforms":{"linux-x86_64":{"signature":"s"}}})"), std::nullopt,
         failed("error decoding response body")},
        {"connection closed without a reply", Reply::json(newer_with_portable), Fault{.close = true},
         failed("error sending request for url (*/launcher/latest)")},
        {"truncated body", Reply::json(newer_with_portable), Fault{.truncate = 20},
         failed("error reading response body")},
    };
    for (const auto& c : cases) {
        test::FakeSite site;
        auto release = test::add_launcher_latest_route(site);
        if (c.reply) {
            release->set(*c.reply);
        }
        // The fault is laid over the reply on the same path: with status 204 the route still holds
        // the newer release, yet the check must report none.
        if (c.fault) {
            site.set_fault("GET", test::api_path("/launcher/latest"), *c.fault);
        }
        Result<UpdateInfo> want = c.expected;
        // "*" stands for the site's REST base, which differs from run to run.
        if (!want.ok()) {
            std::string text = want.error();
            if (auto star = text.find('*'); star != std::string::npos)
                text.replace(star, 1, site.api_base());
            want = fail(text);
        }
        expect_check(check_for_update(site.api_base(), current, "installer"), want, c.name);
        // One request per case, failures included, so a retry inside the check would break this;
        // reading requests[0] relies on it as well.
        auto requests = site.requests_to(test::api_path("/launcher/latest"));
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_FALSE(requests[0].header("authorization")) << c.name;
    }
}

TEST(CheckUpdate, UnreachableSiteFailsTheCheck) {
    std::string base;
    {
        // The inner scope destroys the site before the check runs, and base is a string of its
        // own, so it outlives the site.
        test::FakeSite gone;
        base = gone.api_base();
    }
    expect_check(check_for_update(base, current, "portable"),
                 failed("error sending request for url (" + base + "/launcher/latest)"), "unreachable");
}

TEST(CheckUpdate, CarriesTheModeIntoEveryAnswer) {
    test::FakeSite site;
    auto release = test::add_launcher_latest_route(site);
    release->set_document(newer_with_portable);
    EXPECT_EQ(check_for_update(site.api_base(), current, "portable")->mode, "portable");
    release->set_document(R"({"version":"0.1.0"})");
    expect_check(check_for_update(site.api_base(), current, "portable"), none("portable"), "older");
}

// A file or a folder named ".portable" beside the executable marks a portable copy.
TEST(PortableMarker, FileOrFolderCounts) {
    struct MarkerCase {
        const char* name;
        void (*make)(const fs::path& folder);
        bool portable;
    };
    // Links are followed: one to an existing folder counts, while one whose target is missing does
    // not, so the check must look at the target and not merely at the entry's name.
    const MarkerCase cases[] = {
        {"no marker", [](const fs::path&) {}, false},
        {"marker file", [](const fs::path& d) { std::ofstream(d / ".portable"); }, true},
        {"marker folder", [](const fs::path& d) { fs::create_directory(d / ".portable"); }, true},
        {"link to a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "elsewhere");
             fs::create_directory_symlink(d / "elsewhere", d / ".portable");
         },
         true},
        {"dangling link", [](const fs::path& d) { fs::create_symlink(d / "missing", d / ".portable"); },
         false},
        {"other name", [](const fs::path& d) { std::ofstream(d / "portable"); }, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        c.make(dir.path());
        EXPECT_EQ(has_portable_marker(dir.path()), c.portable) << c.name;
    }
    // The test executable's own folder has no marker.
    EXPECT_EQ(install_mode(), "installer");
}

} // namespace
} // namespace vmq
