/*
 * Passes on the folder kept in the app and derives the cache path from it, without touching the
 * disk.
 */
#include "auth/app_data_dir.h"

namespace vmq {

Result<std::filesystem::path> resolve_app_data_dir(const App& app) {
    if (app.data_dir.empty())
        return fail("unknown path");
    return app.data_dir;
}

std::filesystem::path library_cache_root(const std::filesystem::path& data_dir) {
    return data_dir / "library-cache";
}

} // namespace vmq
