#pragma once
// The launcher's own data folder, and the library cache's place in it.

#include "app/app.h"
#include "common/result.h"

#include <filesystem>

namespace vmq {

// The data folder the shell resolved at start ($XDG_DATA_HOME, else ~/.local/share,
// joined with the application identifier), or "unknown path" when it has none.
// Neither creates nor checks the folder.
Result<std::filesystem::path> resolve_app_data_dir(const App& app);

// The root of the offline library cache below the data folder.
std::filesystem::path library_cache_root(const std::filesystem::path& data_dir);

} // namespace vmq
