#pragma once
// --sprite: one sprite:// request through the handler the window installs.

#include "core/app.h"

#include <optional>
#include <ostream>
#include <string>

namespace vmq::run {

// Prints the status code, then each response header as "Name: value", and writes
// the body to `out_file` when given and the answer is not a 404. Returns the exit
// status: 0 for 200, 1 for any other answer, 2 when the body cannot be written.
int run_sprite_request(const App& app, const std::string& address, const std::optional<std::string>& out_file,
                       std::ostream& out);

} // namespace vmq::run
