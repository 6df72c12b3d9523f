/*
 * Runs the two halves of pairing. pair_begin asks the site for a code and builds the page address
 * from it; the caller then passes that code to pair_check, which may be repeated while it answers
 * false. Nothing is kept between the two calls, so the caller holds the code.
 */
#include "auth/pairing.h"

#include "api/site_api.h"
#include "api/site_call.h"
#include "auth/token_store.h"
#include "common/versioned_folder.h"
#include "core/app.h"
#include "json/value.h"
#include "library_cache/library_cache.h"

#include <mutex>

namespace vmq {

std::string pairing_page_address(std::string_view site_origin, std::string_view code) {
    return std::string(site_origin) + "/?vmq_pair=" + std::string(code);
}

Result<std::vector<std::string>> pair_begin(App& app) {
    auto started = to_result(start_pairing(app.api_base()));
    if (!started.ok())
        return started.err();
    // Built before the next line moves the code out of `started`; afterwards the address could no
    // longer be made from it.
    std::string address = pairing_page_address(app.site_origin, started->code);
    return std::vector<std::string>{std::move(started->code), std::move(address)};
}

Result<bool> pair_check(App& app, AppState& state, std::string code) {
    auto polled = to_result(poll_pairing(app.api_base(), code));
    if (!polled.ok())
        return polled.err();
    if (polled->status != "paired")
        return false;
    if (!polled->token)
        return fail("paired without token");
    const std::string& token = *polled->token;

    std::lock_guard lock(state.token.mutex);
    Result<std::filesystem::path> data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    // Saved before the shared state changes, so a store that refuses the token leaves the current
    // token and the generation as they were.
    Result<void> saved = save_token(app, token);
    if (!saved.ok())
        return saved.err();
    // The cache may hold another account's snapshots; none of them may show for this one.
    Result<void> removed = remove_dir_if_exists(library_cache_root(data_dir.value()));
    if (!removed.ok())
        return removed.err();
    state.session_generation.fetch_add(1);
    state.token.value = token;
    return true;
}

} // namespace vmq
