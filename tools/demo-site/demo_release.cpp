/*
 * Offers one launcher package on the fake site as an update for the platform this was built for.
 * The package and its signature are both read before the route is added, so a missing file leaves
 * the site as it was.
 */
#include "demo_release.h"

#include "demo_files.h"
#include "fake_site/launcher_latest.h"
#include "update/base64.h"
#include "update/release.h"

#include <nlohmann/json.hpp>

namespace vmq::demo {

Result<void> add_demo_release(test::FakeSite& site, const std::filesystem::path& package,
                              const std::string& version) {
    auto bytes = read_existing_file(package);
    if (!bytes.ok())
        return bytes.err();
    std::filesystem::path signature_file = package;
    // Appends to the whole name instead of replacing the extension: "app.tar.gz" becomes
    // "app.tar.gz.minisig".
    signature_file += ".minisig";
    auto signature = read_existing_file(signature_file);
    if (!signature.ok())
        return signature.err();

    const std::string name = package.filename().string();
    auto release = test::add_launcher_latest_route(site);
    // The package goes in before the document that names it, so the link has something behind it.
    release->put_package(name, std::move(*bytes));
    nlohmann::json platforms = nlohmann::json::object();
    platforms[std::string(update_platform_key)] = {{"url", site.origin() + test::launcher_package_path(name)},
                                                   {"signature", encode_base64(*signature)}};
    release->set_document(nlohmann::json{
        {"version", version},
        {"notes", "A demo release: the same launcher, signed with the demo key."},
        {"pub_date", "2026-12-17T12:00:00Z"},
        {"platforms",
         platforms}}.dump());
    return ok();
}

} // namespace vmq::demo
