#pragma once
// Whether the site offers a newer launcher. A release that is not newer, or no
// release at all (status 204), is "no update"; a check that could not be made
// (no reply, a failed status, an unreadable document) fails with the site error's
// text, so that a member who asked is never told the launcher is up to date when
// nobody knows. The pages' silent check at start ignores the failure.

#include "common/result.h"
#include "records/answers.h"
#include "update/release.h"

#include <string>
#include <string_view>

namespace vmq {

// Reads the release document at `api_base` + "/launcher/latest" and compares its
// version with `current_version`; `mode` is "portable" or "installer".
Result<UpdateInfo> check_for_update(std::string_view api_base, std::string_view current_version,
                                    const std::string& mode);

} // namespace vmq
