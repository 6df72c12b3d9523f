/*
 * Turns an empty data folder into an error, so that callers do not build paths relative to the
 * working directory.
 */
#include "core/app.h"

namespace vmq {

Result<std::filesystem::path> resolve_app_data_dir(const App& app) {
    if (app.data_dir.empty())
        return fail("unknown path");
    return app.data_dir;
}

} // namespace vmq
