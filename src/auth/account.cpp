/*
 * Moves the account token between the credential store and the shared state. Both functions need
 * the data folder before they touch a token, and both change the current token only under its
 * lock.
 */
#include "auth/account.h"

#include "auth/token_store.h"
#include "common/versioned_folder.h"
#include "core/app.h"
#include "library_cache/library_cache.h"

#include <mutex>

namespace vmq {

bool restore_session(App& app, AppState& state) {
    if (!resolve_app_data_dir(app).ok())
        return false;
    std::optional<std::string> stored = load_token(app);
    if (!stored)
        return false;
    // Taken only after the store has been read, so a slow store holds up no other user of the
    // token.
    std::lock_guard lock(state.token.mutex);
    state.token.value = std::move(*stored);
    return true;
}

Result<void> logout(App& app, AppState& state) {
    std::lock_guard lock(state.token.mutex);
    if (Result<std::filesystem::path> data_dir = resolve_app_data_dir(app); !data_dir.ok())
        return data_dir.err();
    if (Result<void> deleted = delete_token(app); !deleted.ok())
        return deleted.err();
    state.session_generation.fetch_add(1);
    state.token.value.reset();
    Result<std::filesystem::path> data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    // The session has already ended here: a failed removal is answered as an error, but the token
    // stays deleted and cleared.
    return remove_dir_if_exists(library_cache_root(data_dir.value()));
}

} // namespace vmq
