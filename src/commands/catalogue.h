#pragma once
// The plain, uncached fetches of the site's documents: the profile, the games of a
// platform and the release calendar. They read only the token; no cache, no
// offline check, no change to the state.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "records/calendar.h"
#include "records/game.h"
#include "records/library.h"

#include <string>
#include <vector>

namespace vmq {

Result<Me> get_me(App& app, AppState& state);

// Any platform text is sent; the site decides what to answer.
Result<std::vector<Game>> get_library(App& app, AppState& state, std::string platform);

Result<std::vector<CalendarEntry>> get_calendar(App& app, AppState& state);

} // namespace vmq
