/*
 * Keeps one settable reply and a map of packages by name behind one mutex, and serves both through
 * routes whose handlers share ownership of that state, so that a test can change the answers while
 * the site runs.
 */
#include "fake_site/launcher_latest.h"

namespace vmq::test {

void LauncherRelease::set(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

Reply LauncherRelease::get() const {
    std::lock_guard lock(mutex_);
    return reply_;
}

void LauncherRelease::put_package(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    packages_[name] = std::move(bytes);
}

Reply LauncherRelease::package(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = packages_.find(name);
    if (it == packages_.end()) {
        return Reply::text("Not Found", 404);
    }
    return Reply::bytes(it->second);
}

std::string launcher_package_path(const std::string& name) {
    return "/launcher/packages/" + name;
}

std::shared_ptr<LauncherRelease> add_launcher_latest_route(FakeSite& site) {
    auto release = std::make_shared<LauncherRelease>();
    site.route("GET", api_path("/launcher/latest"), [release](const Call&) { return release->get(); });
    // The group takes everything after the prefix, slashes included, so a package name may itself
    // contain folders.
    site.route("GET", "/launcher/packages/(.+)",
               [release](const Call& call) { return release->package(call.match[1].str()); });
    return release;
}

} // namespace vmq::test
