#pragma once
// The launcher's updater: fetches the release document, and when it names a newer
// release, downloads the package, checks its minisign signature, unpacks it beside
// the install and swaps it in. Any failing step leaves the install as it was.

#include "common/result.h"
#include "update/release.h"

#include <filesystem>
#include <string>

namespace vmq {

struct UpdaterSettings {
    std::string api_base;        // the site's REST base, where the release document is
    std::string pubkey;          // base64 of a minisign public-key file
    std::string current_version;
    std::filesystem::path install_dir;
    std::string executable_name; // the launcher's file name inside the install tree
    std::string platform_key{update_platform_key};
};

// True when a newer release was installed (the caller restarts into it), false
// when the document offers none.
Result<bool> install_latest_release(const UpdaterSettings& settings);

} // namespace vmq
