#pragma once
// The installs that wait in the pages' queue, kept here so that pages loaded after a
// reload (the web process died, or a logout and a login) queue them again instead
// of losing them. The pages send their whole waiting list whenever it changes; a
// Verify that finds damage adds the repair itself, so that a repair is not lost
// with pages that die before they have queued it.

#include "core/app_state.h"
#include "records/answers.h"

#include <string>
#include <vector>

namespace vmq {

// Replaces the waiting list. Entries without a slug, platform or folder are dropped.
void set_waiting_installs(AppState& state, std::vector<InstallInProgress> items);

std::vector<InstallInProgress> waiting_installs(AppState& state);

// Appends a repair of the game into its folder unless the game already waits.
void note_repair_due(AppState& state, const std::string& slug, const std::string& platform,
                     const std::string& folder);

} // namespace vmq
