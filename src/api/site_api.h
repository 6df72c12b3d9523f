#pragma once
// Every call to the site's REST namespace, one function per endpoint. Each takes
// the REST base (the launcher's, or a loopback base in tests) and the bearer token
// as a copy; none holds a lock or touches shared state. Each reply is read within
// its kind's size (reply_bounds.h). Setting the control's `abort` abandons the
// call, which then fails as a timed-out send; so does a site that sends nothing
// for the control's stall limit.

#include "api/http.h"
#include "api/outcome.h"
#include "api/site_call.h"
#include "api/site_error.h"
#include "json/value.h"
#include "records/calendar.h"
#include "records/install_manifest.h"
#include "records/library.h"
#include "records/pairing.h"
#include "records/reviews.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// POST "/session/start", without a token or body.
Outcome<StartResp, SiteError> start_pairing(std::string_view api_base, const CallControl& control = {});
// POST "/session/poll" with {"code": code}, without a token.
Outcome<PollResp, SiteError> poll_pairing(std::string_view api_base, const std::string& code,
                                          const CallControl& control = {});

Outcome<Me, SiteError> fetch_me(std::string_view api_base, const std::string& token,
                                const CallControl& control = {});

// The platform text is sent unchanged; the site decides what it means. The games
// come within reply_bounds (reply_bounds.h), each cut logged.
Outcome<Library, SiteError> fetch_library(std::string_view api_base, const std::string& token,
                                          const std::string& platform, const CallControl& control = {});

// The calendar's entries, in the site's order, within reply_bounds, each cut logged.
Outcome<std::vector<CalendarEntry>, SiteError>
fetch_calendar(std::string_view api_base, const std::string& token, const CallControl& control = {});

// Signed download addresses for `paths` of one game and platform.
Outcome<SignResp, SiteError> sign_paths(std::string_view api_base, const std::string& token,
                                        const std::string& game, const std::string& platform,
                                        const std::vector<std::string>& paths,
                                        const CallControl& control = {});

// GET "/reviews" of one game, within reply_bounds, each cut logged.
Outcome<LauncherReviews, SiteError> fetch_reviews(std::string_view api_base, const std::string& token,
                                                  const std::string& game, const CallControl& control = {});

// POST "/review" with `body`; the reply body whatever its status, for the caller
// reads the outcome from the document.
Outcome<std::string, SiteError> post_review(std::string_view api_base, const std::string& token,
                                            json::Value body, const CallControl& control = {});

// GET "/manifest" of one game and platform.
Outcome<Manifest, SiteError> fetch_manifest(std::string_view api_base, const std::string& token,
                                            const std::string& game, const std::string& platform,
                                            const CallControl& control = {});

// POST "/bundle" for `paths` of one game and platform: the stream of files as it
// arrives, under the rules of site_stream (site_call.h). Setting `abort` ends it at
// once; a stream that sends nothing for `stall_limit` fails as timed out.
Outcome<http::ResponseHead, SiteError>
stream_bundle(std::string_view api_base, const std::string& token, const std::string& game,
              const std::string& platform, const std::vector<std::string>& paths,
              const std::atomic<bool>* abort, std::chrono::milliseconds stall_limit,
              const http::HeadHandler& on_head, const http::ChunkHandler& on_chunk);

// GET "/sprites" of one game and platform: the whole reply, whose body the caller
// decodes by its content type; none when nothing is published (403 or 404, their
// bodies not read).
Outcome<std::optional<http::Response>, SiteError>
fetch_published_sprites(std::string_view api_base, const std::string& token, const std::string& slug,
                        const std::string& platform, const CallControl& control = {});

// GET "/launcher/latest", the release document, with `headers` besides; the whole
// reply whatever its status, for the callers read 204 and other statuses themselves.
Outcome<http::Response, SiteError> fetch_launcher_latest(std::string_view api_base,
                                                         std::vector<http::Header> headers = {},
                                                         const CallControl& control = {});

} // namespace vmq
