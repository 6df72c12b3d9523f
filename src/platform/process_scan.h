#pragma once
// Whether any process of the system runs from a folder: its program lies under
// it, or it works in it. A game started through a launch script or by an engine
// installed elsewhere shows up by its working folder, which the launcher sets to
// the game's folder.

#include "common/result.h"

#include <filesystem>

namespace vmq {

// `root` must be canonical. A process counts when its program or its working
// folder is `root` itself or lies below it; a sibling whose name merely starts
// with the root's name does not. Processes that cannot be inspected are skipped,
// and so is this process. Fails only when the process list cannot be read.
Result<bool> process_runs_under(const std::filesystem::path& root);

} // namespace vmq
