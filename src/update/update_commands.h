#pragma once
// The self-update commands: check_update and perform_update; and the sweep at
// start of what a self-update cut short left behind.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "records/answers.h"

namespace vmq {

// Fails when the release document could not be fetched or read.
Result<UpdateInfo> check_update(App& app);

// Installs a newer release and restarts into it, so a success never answers;
// null when there is no newer release, else the updater's error text.
Result<void> perform_update(App& app, AppState& state);

// Removes what a self-update cut short left beside the running launcher's folder
// (swap.h), unless an update is being installed at this moment. Run once at
// start, off the window's thread; needs no network.
void sweep_self_update_leftovers(AppState& state);

} // namespace vmq
