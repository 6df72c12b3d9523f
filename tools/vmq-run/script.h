#pragma once
// Script mode: one command per input line, in one App and one AppState.

#include "core/app.h"
#include "core/app_state.h"

#include <istream>
#include <ostream>

namespace vmq::run {

// Runs every line of `in`, {"cmd":NAME,"args":{...}} with an optional "async":true,
// and writes one {"ok":VALUE} or {"err":TEXT} line per command to `out`, in line
// order. A line without "async":true waits for its answer before the next starts.
// Returns once every command has answered. Blank lines are skipped.
void run_script(App& app, AppState& state, std::istream& in, std::ostream& out);

} // namespace vmq::run
