#pragma once
// The current account token, for every command that calls the site with it.

#include "common/result.h"
#include "core/app_state.h"

#include <string>

namespace vmq {

// A copy of the token, made under its lock (held only for the copy), or
// "not logged in".
Result<std::string> session_token(AppState& state);

} // namespace vmq
