#pragma once
// The library session: profile, library and calendar of the current account for one
// platform, live from the site or, when the site cannot be reached, from the newest
// offline snapshot. It works on a copy of the token taken at its start and changes
// nothing (cache, offline flag) unless, under the token lock, the account is still
// the same one.

#include "api/outcome.h"
#include "api/site_error.h"
#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/tasks.h"
#include "records/library.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

struct SessionLimits {
    // Profile and library together.
    std::chrono::milliseconds me_and_library{10'000};
    // The calendar, which starts once both have arrived.
    std::chrono::milliseconds calendar{2'000};
};

struct MeAndLibrary {
    Me me;
    std::vector<Game> games;
};

// Profile and library requested at the same time. The first failure ends the wait
// with that failure; none when `limit` elapses first. Whatever request is still
// running then is abandoned, not awaited.
std::optional<Outcome<MeAndLibrary, SiteError>>
fetch_me_and_library(TaskPool& pool, std::string_view api_base, const std::string& token,
                     const std::string& platform, std::chrono::milliseconds limit);

// The command: platform "android", "mac" or "pc", under the default limits.
Result<LibrarySession> load_library_session(App& app, AppState& state, std::string platform);
// The same under other limits (tests shorten them).
Result<LibrarySession> load_library_session_within(App& app, AppState& state, const std::string& platform,
                                                   const SessionLimits& limits);

} // namespace vmq
