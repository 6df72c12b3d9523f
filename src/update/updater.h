#pragma once
// The launcher's updater: fetches the release document, and when it names a newer
// release, downloads the package, checks its minisign signature, unpacks it beside
// the install and swaps it in. Any failing step leaves the install as it was.

#include "common/result.h"
#include "update/release.h"

#include <filesystem>
#include <mutex>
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
// when the document offers none. `one_at_a_time` is held for the whole run, and a
// run that finds it held is refused: two runs at once would share the download and
// the staging folder, and one could swap in the other's half-unpacked tree.
Result<bool> install_latest_release(const UpdaterSettings& settings, std::mutex& one_at_a_time);

} // namespace vmq
