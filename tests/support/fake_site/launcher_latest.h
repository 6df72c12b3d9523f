#pragma once
// The launcher's release document, GET "/launcher/latest" under the REST base,
// answered with whatever the test last stored (no token needed). Packages are
// served from a FileStore (files.h) at the addresses the document names.

#include "fake_site/fake_site.h"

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

  private:
    mutable std::mutex mutex_;
    Reply reply_ = Reply::json(R"({"code":"rest_no_route","message":"No release"})", 404);
};

std::shared_ptr<LauncherRelease> add_launcher_latest_route(FakeSite& site);

} // namespace vmq::test
