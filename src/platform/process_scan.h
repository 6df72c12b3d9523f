#pragma once
// The processes of the system that run from a folder: their program lies under
// it, or they work in it. A game started through a launch script or by an engine
// installed elsewhere shows up by its working folder, which the launcher sets to
// the game's folder; so does a terminal left open there.

#include "common/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vmq {

struct RunningProcess {
    int pid = 0;
    // The kernel's short name of the process (as ps shows it), as UTF-8 text.
    std::string name;
};

// `root` must be canonical. A process counts when its program or its working
// folder is `root` itself or lies below it; a sibling whose name merely starts
// with the root's name does not. Processes that cannot be inspected (or end
// meanwhile) are skipped, and so is this process. Answers them by ascending id.
// Fails only when the process list cannot be read.
Result<std::vector<RunningProcess>> processes_under(const std::filesystem::path& root);

} // namespace vmq
