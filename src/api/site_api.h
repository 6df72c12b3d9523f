#pragma once
// The site operations other parts call as functions. Each takes the REST base (the
// launcher's, or a loopback base in tests) and the bearer token as a copy; none
// holds a lock or touches shared state. Setting `abort` abandons the call, which
// then fails as a timed-out send.

#include "api/outcome.h"
#include "api/site_error.h"
#include "records/calendar.h"
#include "records/library.h"
#include "records/pairing.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

Outcome<Me, SiteError> fetch_me(std::string_view api_base, const std::string& token,
                                const std::atomic<bool>* abort = nullptr);

// The platform text is sent unchanged; the site decides what it means.
Outcome<Library, SiteError> fetch_library(std::string_view api_base, const std::string& token,
                                          const std::string& platform,
                                          const std::atomic<bool>* abort = nullptr);

// The calendar's entries, in the site's order.
Outcome<std::vector<CalendarEntry>, SiteError>
fetch_calendar(std::string_view api_base, const std::string& token, const std::atomic<bool>* abort = nullptr);

// Signed download addresses for `paths` of one game and platform.
Outcome<SignResp, SiteError> sign_paths(std::string_view api_base, const std::string& token,
                                        const std::string& game, const std::string& platform,
                                        const std::vector<std::string>& paths,
                                        const std::atomic<bool>* abort = nullptr);

} // namespace vmq
