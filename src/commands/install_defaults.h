#pragma once
// The pages' default install folder and path separator come from the system the
// launcher runs on, not from the pages.

#include "records/answers.h"

namespace vmq {

InstallDefaults install_defaults();

} // namespace vmq
