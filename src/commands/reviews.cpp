/*
 * Reads and posts a game's reviews through the site API under the member's session token; without
 * a token either call returns that error before a request goes out, and a post is also turned away
 * offline.
 */
#include "commands/reviews.h"

#include "api/site_api.h"
#include "api/site_call.h"
#include "auth/session_token.h"
#include "json/codec.h"

namespace vmq {

Result<LauncherReviews> get_reviews(App& app, AppState& state, std::string slug) {
    auto token = session_token(state);
    if (!token.ok())
        return token.err();
    return to_result(fetch_reviews(app.api_base(), token.value(), slug));
}

json::Value review_body(const std::string& slug, const std::string& version, double rating,
                        const std::string& text, const std::string& perspective) {
    json::Value::Object body;
    body.emplace("perspective", perspective);
    body.emplace("rating", json::Value(rating));
    body.emplace("review_text", text);
    body.emplace("slug", slug);
    body.emplace("version", version);
    return json::Value(std::move(body));
}

Result<void> submit_review(App& app, AppState& state, std::string slug, std::string version, double rating,
                           std::string text, std::string perspective) {
    // Tested before the token, so an offline member gets this message even when no session token
    // can be had.
    if (state.offline.load())
        return fail("Reconnect to submit a review.");
    auto token = session_token(state);
    if (!token.ok())
        return token.err();
    auto body = to_result(
        post_review(app.api_base(), token.value(), review_body(slug, version, rating, text, perspective)));
    if (!body.ok())
        return body.err();
    // A body that does not parse as JSON, such as an HTML error page, ends here with the decode
    // error.
    auto reply = json::read_json<json::Value>(body.value());
    if (!reply.ok())
        return to_error(decode_error());
    // Only a boolean true counts: {"success": "true"} and {"success": 1} fall through, while
    // {"success": true, "error": "x"} still succeeds.
    if (const json::Value* success = reply->find("success");
        success && success->kind() == json::Value::Kind::boolean && success->as_bool())
        return ok();
    // An absent or non-string error, as in {"error": 5}, leaves the fixed text below.
    if (const json::Value* error = reply->find("error"); error && error->kind() == json::Value::Kind::string)
        return fail(error->as_string());
    return fail("Failed to submit review");
}

} // namespace vmq
