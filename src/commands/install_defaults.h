#pragma once
// The pages' default install folder and path separator come from the system the
// launcher runs on, not from the pages. The pages ask once as they start, so the
// answer also names the work they find in progress: the installs that pages loaded
// after the old ones went (a crash, or a logout and a login) are to take over, and
// those that wait to be installed.

#include "core/app_state.h"
#include "records/answers.h"

namespace vmq {

InstallDefaults install_defaults(AppState& state);

} // namespace vmq
