/*
 * Hands out the current token by value, so callers can contact the site without holding its lock.
 */
#include "auth/session_token.h"

#include <mutex>

namespace vmq {

Result<std::string> session_token(AppState& state) {
    std::lock_guard lock(state.token.mutex);
    if (!state.token.value)
        return fail("not logged in");
    return *state.token.value;
}

} // namespace vmq
