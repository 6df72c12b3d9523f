#pragma once
// A signed launcher release on the demo site, so that a demo build (whose update
// key is the demo's own) offers to update itself.

#include "common/result.h"
#include "fake_site/fake_site.h"

#include <filesystem>
#include <string>

namespace vmq::demo {

// Serves the release document of `version` for this platform, naming `package`,
// whose minisign signature lies beside it as "<package>.minisig".
Result<void> add_demo_release(test::FakeSite& site, const std::filesystem::path& package,
                              const std::string& version);

} // namespace vmq::demo
