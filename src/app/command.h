#pragma once
// Running one call of a named command through the command table.

#include "core/command_call.h"

namespace vmq {

struct App;
struct AppState;

// Runs the named command. Returns false, without answering, when the name is not
// one of the command table's; the caller then answers command_not_found(name).
// Otherwise returns true: a synchronous command has answered by then, an
// asynchronous one answers from its task on app.tasks. The responder is called
// exactly once, also when the body throws. Call it on the UI thread.
bool dispatch_command(App& app, AppState& state, CommandCall call);

} // namespace vmq
