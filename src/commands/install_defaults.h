#pragma once
// The pages' default install folder and path separator come from the system the
// launcher runs on, not from the pages. The pages ask once as they start, so the
// answer also names the installs that pages loaded after a web-process crash are
// to take over.

#include "core/app_state.h"
#include "records/answers.h"

namespace vmq {

InstallDefaults install_defaults(AppState& state);

} // namespace vmq
