#pragma once
// The account's session in this process: restored from the credential store at
// start, ended by logout.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"

namespace vmq {

// Makes the stored token current: true; false when none is stored, the store cannot
// be read or the data folder is unknown (the current token then stays as it was).
// No network call; neither the session generation nor the offline flag changes.
bool restore_session(App& app, AppState& state);

// Under the token lock: deletes the stored token, raises the session generation,
// clears the current token and removes the library cache. When the stored token
// cannot be deleted (other than being absent), fails with the store's text and
// keeps the session, so the member is not signed back in at the next start.
Result<void> logout(App& app, AppState& state);

} // namespace vmq
