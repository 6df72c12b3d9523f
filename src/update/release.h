#pragma once
// The release document, read once for both the update check and the updater:
// the version, the notes and portable addresses, and the package of one platform.

#include "common/result.h"
#include "records/latest_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The key under which the release document lists this build's packages.
inline constexpr std::string_view update_platform_key = "linux-x86_64";

struct ReleasePackage {
    std::string url;
    std::string signature; // base64 of the package's minisign signature file
    // The package's length in bytes, when the document states one beside "url" as
    // "size" (a key the site may add; documents without it, or with one that is not
    // a whole number, are bounded by the updater's own cap alone).
    std::optional<std::uint64_t> size;
};

struct Release {
    LatestManifest manifest;
    std::optional<std::string> pub_date;
    // The package of the platform asked for, or why the document has none.
    Result<ReleasePackage> package = fail("The release document was not read");
};

// Takes the package of `platform_key` under "platforms", or "url" and
// "signature" (and "size" when it is a whole number of bytes) at the top level
// when the document has no "platforms". A document without a usable package still
// reads; its `package` holds the reason.
Result<Release> read_release(std::string_view body, std::string_view platform_key);

// Whether the release is newer than `current_version`; the one rule of both the
// update check and the updater.
bool offers_newer(const Release& release, std::string_view current_version);

} // namespace vmq
