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

std::shared_ptr<LauncherRelease> add_launcher_latest_route(FakeSite& site) {
    auto release = std::make_shared<LauncherRelease>();
    site.route("GET", api_path("/launcher/latest"), [release](const Call&) { return release->get(); });
    return release;
}

} // namespace vmq::test
