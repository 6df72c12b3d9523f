/*
 * Fetches site documents for the signed-in member. Each function first copies the current token
 * and returns that error without a request when there is none; otherwise the site's outcome
 * becomes a plain result.
 */
#include "commands/catalogue.h"

#include "api/site_api.h"
#include "api/site_call.h"
#include "auth/session_token.h"

namespace vmq {

Result<Me> get_me(App& app, AppState& state) {
    auto token = session_token(state);
    if (!token.ok())
        return token.err();
    return to_result(fetch_me(app.api_base(), token.value()));
}

Result<std::vector<Game>> get_library(App& app, AppState& state, std::string platform) {
    auto token = session_token(state);
    if (!token.ok())
        return token.err();
    auto library = to_result(fetch_library(app.api_base(), token.value(), platform));
    if (!library.ok())
        return library.err();
    // Only the games are answered from the fetched document; they can be moved out because
    // `library` is local.
    return std::move(library->games);
}

Result<std::vector<CalendarEntry>> get_calendar(App& app, AppState& state) {
    auto token = session_token(state);
    if (!token.ok())
        return token.err();
    return to_result(fetch_calendar(app.api_base(), token.value()));
}

} // namespace vmq
