#pragma once
// The launcher's updater: fetches the release document, and when it names a newer
// release, downloads the package, checks its minisign signature, unpacks it beside
// the install and swaps it in. Any failing step leaves the install as it was.

#include "common/result.h"
#include "update/release.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace vmq {

// The most bytes a release package may have, checked while it downloads and before
// its signature is: the document's stated "size" can only lower it. The package is
// the launcher's folder packed (today a 3 MiB program with its pages compiled in, and
// its version file: under 2 MiB as .tar.gz; WebKitGTK and the other libraries come
// from the system). 256 MiB holds that a hundred times over, and still a build that
// bundled WebKitGTK and its libraries (some 150 MiB), while an endless or hostile
// package stops after writing at most this much.
inline constexpr std::uint64_t kUpdatePackageCap = std::uint64_t{256} << 20;

// The free space the download leaves on the disk it writes to: it stops before the
// disk holds less, so that a package too large for the disk fails without filling
// it for the member's other programs (and the unpacking needs room too).
inline constexpr std::uint64_t kUpdateFreeSpaceFloor = std::uint64_t{64} << 20;

struct UpdaterSettings {
    std::string api_base; // the site's REST base, where the release document is
    std::string pubkey;   // base64 of a minisign public-key file
    std::string current_version;
    std::filesystem::path install_dir;
    std::string executable_name; // the launcher's file name inside the install tree
    std::string platform_key{update_platform_key};
    // The bounds above; tests lower them.
    std::uint64_t package_cap = kUpdatePackageCap;
    std::uint64_t free_space_floor = kUpdateFreeSpaceFloor;
};

// True when a newer release was installed (the caller restarts into it), false
// when the document offers none. `one_at_a_time` is held for the whole run, and a
// run that finds it held is refused: two runs at once would share the download and
// the staging folder, and one could swap in the other's half-unpacked tree.
Result<bool> install_latest_release(const UpdaterSettings& settings, std::mutex& one_at_a_time);

} // namespace vmq
