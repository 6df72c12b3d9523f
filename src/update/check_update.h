#pragma once
// Whether the site offers a newer launcher. Never fails: any problem reads as
// "no update", so the pages can ask silently at every start.

#include "records/answers.h"
#include "update/release.h"

#include <string>
#include <string_view>

namespace vmq {

// Reads the release document at `api_base` + "/launcher/latest" and compares its
// version with `current_version`; `mode` is "portable" or "installer".
UpdateInfo check_for_update(std::string_view api_base, std::string_view current_version,
                            const std::string& mode);

} // namespace vmq
