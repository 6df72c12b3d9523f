#pragma once
// The launcher's log: one line on standard error, "velmora-launcher: <text>".

#include <string_view>

namespace vmq {

// Written in one piece, so lines of different threads never interleave.
void log_line(std::string_view text);

} // namespace vmq
