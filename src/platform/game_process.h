#pragma once
// Starting a game as a process of its own and ending it. The game runs in a
// process group of its own, so that ending it also ends what it started (a launch
// script that does not hand over to the game leaves the game as its child).

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace vmq {

// The lower-case file suffix of this platform's launch targets: ".sh" here, the
// shell scripts that start a game's own binary.
std::string_view launch_suffix();

struct GameProcess {
    int pid = -1;
};

// Starts `program` with no arguments, working in `folder`, with the launcher's
// standard streams and environment. On failure, the operating system's text.
Result<GameProcess> start_game_process(const std::filesystem::path& program,
                                       const std::filesystem::path& folder);

// Whether the started process has ended, reaping it when it has; a process whose
// state cannot be read counts as ended. Looks at this one process only.
bool game_process_ended(const GameProcess& process);

// Asks every process of the game's group to end; with `force`, ends them outright.
// Failures are ignored.
void end_game_group(const GameProcess& process, bool force);

// Whether any process of the game's group still runs (ended ones that nobody has
// reaped yet do not count).
bool game_group_alive(const GameProcess& process);

} // namespace vmq
