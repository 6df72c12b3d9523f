#pragma once
// The launcher's release document, GET "/launcher/latest" under the REST base,
// answered with whatever the test last stored (no token needed), and the release
// packages that documents point to, GET "/launcher/packages/<name>" (404 when
// unknown).

#include "fake_site/fake_site.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace vmq::test {

class LauncherRelease {
  public:
    void set(Reply reply);
    void set_document(std::string json) { set(Reply::json(std::move(json))); }
    Reply get() const;

    void put_package(const std::string& name, std::string bytes);
    Reply package(const std::string& name) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> packages_;
    Reply reply_ = Reply::json(R"({"code":"rest_no_route","message":"No release"})", 404);
};

// The request path of a stored package.
std::string launcher_package_path(const std::string& name);

std::shared_ptr<LauncherRelease> add_launcher_latest_route(FakeSite& site);

} // namespace vmq::test
