/*
 * Describes each call to the site as a SiteRequest and passes it to the shared call layer, which
 * sends it and, for most calls, decodes the reply with the function given. Library, calendar and
 * review records are then trimmed to the reply bounds before the caller gets them, and the cuts
 * are logged. Failures travel back as SiteError inside the Outcome. Nothing is remembered between
 * calls, so the token is passed in anew wherever one is needed.
 */
#include "api/site_api.h"

#include "api/reply_bounds.h"
#include "api/site_call.h"
#include "common/log.h"
#include "json/value.h"

namespace vmq {
namespace {

// Sets neither the method nor the status rule, so callers that send a body set POST themselves
// afterwards. An empty max_body is passed on as no limit.
SiteRequest authorized_get(std::string path, const std::string& token, const CallControl& control,
                           std::optional<std::uint64_t> max_body) {
    SiteRequest r;
    r.path = std::move(path);
    r.token = token;
    r.control(control);
    r.max_body = max_body;
    return r;
}

// {"game", "paths", "platform"}: the body of the calls about files of one game.
json::Value game_paths_body(const std::string& game, const std::string& platform,
                            const std::vector<std::string>& paths) {
    json::Value::Object body;
    body.emplace("game", game);
    // Each path becomes a JSON string of its own, in the order given; an empty list gives an empty
    // array.
    body.emplace("paths", json::Value::Array(paths.begin(), paths.end()));
    body.emplace("platform", platform);
    return json::Value(std::move(body));
}

// What bound_library and bound_reviews cut goes to the launcher's log.
void log_cuts(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        log_line(line);
}

} // namespace

Outcome<StartResp, SiteError> start_pairing(std::string_view api_base, const CallControl& control) {
    // Built by hand and not with authorized_get, because pairing has no token yet; with none set,
    // site_stream adds no authorization header.
    SiteRequest request;
    request.control(control);
    request.max_body = reply_bounds.small_reply;
    request.method = "POST";
    request.path = "/session/start";
    return site_fetch<StartResp>(api_base, request, start_resp_from_json);
}

Outcome<PollResp, SiteError> poll_pairing(std::string_view api_base, const std::string& code,
                                          const CallControl& control) {
    json::Value::Object body;
    body.emplace("code", code);
    SiteRequest request;
    request.control(control);
    request.max_body = reply_bounds.small_reply;
    request.method = "POST";
    request.path = "/session/poll";
    request.body = json::Value(std::move(body));
    return site_fetch<PollResp>(api_base, request, poll_resp_from_json);
}

Outcome<Me, SiteError> fetch_me(std::string_view api_base, const std::string& token,
                                const CallControl& control) {
    return site_fetch<Me>(api_base, authorized_get("/me", token, control, reply_bounds.profile_reply),
                          me_from_json);
}

Outcome<Library, SiteError> fetch_library(std::string_view api_base, const std::string& token,
                                          const std::string& platform, const CallControl& control) {
    SiteRequest r = authorized_get("/library", token, control, reply_bounds.library_reply);
    r.query = {{"platform", platform}};
    auto library = site_fetch<Library>(api_base, r, library_from_json);
    // Only a success holds a value to trim, since value() on a failed Outcome would throw. The
    // trimming works in place, so the library returned below is the bounded one.
    if (library.ok())
        log_cuts(bound_library(library.value().games));
    return library;
}

Outcome<std::vector<CalendarEntry>, SiteError>
fetch_calendar(std::string_view api_base, const std::string& token, const CallControl& control) {
    auto calendar = site_fetch<Calendar>(
        api_base, authorized_get("/calendar", token, control, reply_bounds.calendar_reply),
        calendar_from_json);
    // The result type differs from the decoded one, so the failure is put into a new Outcome here
    // instead of returning calendar itself.
    if (!calendar.ok())
        return calendar.failure();
    log_cuts(bound_calendar(calendar.value().entries));
    // Moved only after bounding, which works on the entries in place. The explicit move is needed
    // because the entries are a member of a local object and would otherwise be copied.
    return std::move(calendar.value().entries);
}

Outcome<SignResp, SiteError> sign_paths(std::string_view api_base, const std::string& token,
                                        const std::string& game, const std::string& platform,
                                        const std::vector<std::string>& paths, const CallControl& control) {
    SiteRequest r = authorized_get("/sign", token, control, reply_bounds.sign_reply);
    r.method = "POST";
    r.body = game_paths_body(game, platform, paths);
    return site_fetch<SignResp>(api_base, r, sign_resp_from_json);
}

Outcome<LauncherReviews, SiteError> fetch_reviews(std::string_view api_base, const std::string& token,
                                                  const std::string& game, const CallControl& control) {
    SiteRequest r = authorized_get("/reviews", token, control, reply_bounds.reviews_reply);
    r.query = {{"game", game}};
    auto reviews = site_fetch<LauncherReviews>(api_base, r, launcher_reviews_from_json);
    if (reviews.ok())
        log_cuts(bound_reviews(reviews.value()));
    return reviews;
}

Outcome<std::string, SiteError> post_review(std::string_view api_base, const std::string& token,
                                            json::Value body, const CallControl& control) {
    SiteRequest r = authorized_get("/review", token, control, reply_bounds.small_reply);
    r.method = "POST";
    r.body = std::move(body);
    // With the rule off, a reply of 400 to 599 also comes back as a success holding its body. The
    // status is not passed on, so the caller has only the document to go by. Transport failures
    // still arrive as SiteError.
    r.status_rule = false;
    return site_call(api_base, r);
}

Outcome<Manifest, SiteError> fetch_manifest(std::string_view api_base, const std::string& token,
                                            const std::string& game, const std::string& platform,
                                            const CallControl& control) {
    SiteRequest r = authorized_get("/manifest", token, control, reply_bounds.manifest_reply);
    r.query = {{"game", game}, {"platform", platform}};
    return site_fetch<Manifest>(api_base, r, manifest_from_json);
}

Outcome<http::ResponseHead, SiteError>
stream_bundle(std::string_view api_base, const std::string& token, const std::string& game,
              const std::string& platform, const std::vector<std::string>& paths,
              const std::atomic<bool>* abort, std::chrono::milliseconds stall_limit,
              const http::HeadHandler& on_head, const http::ChunkHandler& on_chunk) {
    // Bounded by its reader, by the records it asked for (bundle.h).
    SiteRequest r = authorized_get("/bundle", token, CallControl(abort), std::nullopt);
    // Set separately, because the CallControl above was made from the abort flag alone and does
    // not know this limit.
    r.stall_limit = stall_limit;
    r.method = "POST";
    r.body = game_paths_body(game, platform, paths);
    return site_stream(api_base, r, on_head, on_chunk);
}

Outcome<std::optional<http::Response>, SiteError>
fetch_published_sprites(std::string_view api_base, const std::string& token, const std::string& slug,
                        const std::string& platform, const CallControl& control) {
    // Limited as it is read, so that no more than this is ever decoded by its charset.
    SiteRequest r = authorized_get("/sprites", token, control, reply_bounds.sprites_reply);
    r.query = {{"slug", slug}, {"platform", platform}};
    auto reply = site_reply(api_base, r);
    // Calling value() on the moved Outcome picks the overload that gives up its content, so the
    // body is not copied.
    if (reply.ok())
        return std::optional<http::Response>(std::move(reply).value());
    const SiteError& error = reply.failure();
    // Turns these two statuses into a success with an empty optional, which leaves the caller
    // three results to tell apart: a reply, nothing published, or a failure. Other failures, such
    // as a timeout, go out unchanged below.
    if (error.kind == SiteErrorKind::status && (error.status_code == 403 || error.status_code == 404))
        return std::optional<http::Response>();
    return error;
}

Outcome<http::Response, SiteError> fetch_launcher_latest(std::string_view api_base,
                                                         std::vector<http::Header> headers,
                                                         const CallControl& control) {
    // Sends no token. The caller's headers are added after those that site_stream sets itself.
    SiteRequest r;
    r.control(control);
    r.max_body = reply_bounds.release_reply;
    r.path = "/launcher/latest";
    r.headers = std::move(headers);
    // Keeps a 404, for example, a normal reply whose status the caller finds in the head, instead
    // of a SiteError.
    r.status_rule = false;
    return site_reply(api_base, r);
}

} // namespace vmq
