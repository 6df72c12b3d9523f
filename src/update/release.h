#pragma once
// The release document as the updater reads it: the version, and the package
// address and signature of one platform.

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The key under which the release document lists this build's packages.
inline constexpr std::string_view update_platform_key = "linux-x86_64";

struct Release {
    std::string version;
    std::string url;
    std::string signature; // base64 of the package's minisign signature file
    std::optional<std::string> pub_date;
};

// Takes the entry of `platform_key` under "platforms", or "url" and "signature"
// at the top level when the document has no "platforms".
Result<Release> read_release(std::string_view body, std::string_view platform_key);

} // namespace vmq
