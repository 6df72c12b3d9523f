#pragma once
// Device pairing: the site hands out a code, the member approves it on the site's
// pairing page in a browser, and polling the code then yields the account token,
// which is stored and becomes the current token.

#include "api/outcome.h"
#include "api/site_error.h"
#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "records/pairing.h"

#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// The site's front page with "vmq_pair" set to the code, inserted as the site gave it.
std::string pairing_page_address(std::string_view site_origin, std::string_view code);

// [code, pairing page address]. Stores nothing.
Result<std::vector<std::string>> pair_begin(App& app);

// True once the site reports the code "paired": the token is then stored, the
// library cache removed, the session generation raised and the token made current,
// all under the token lock (never held across the poll). False for any other status.
Result<bool> pair_check(App& app, AppState& state, std::string code);

} // namespace vmq
