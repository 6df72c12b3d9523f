#pragma once
// One call of a named command from the pages (or from the headless runner).

#include "common/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace vmq {

struct App;
struct AppState;

// Answers a call exactly once: the answer's JSON text, or the error text.
using Responder = std::function<void(Result<std::string>)>;

struct CommandCall {
    std::string name;
    std::string args_json; // the JSON object of arguments, camelCase keys; empty: none
    Responder respond;
    // The shell received raw bytes instead of a JSON object; no command takes them,
    // so every argument read fails.
    bool bytes_payload = false;
};

// Runs the named command. Returns false, without answering, when the name is not
// one of the command table's; the caller then answers command_not_found(name).
// Otherwise returns true: a synchronous command has answered by then, an
// asynchronous one answers from its task on app.tasks. The responder is called
// exactly once, also when the body throws. Call it on the UI thread.
bool dispatch_command(App& app, AppState& state, CommandCall call);

// "Command {} not found", the caller's answer to a name outside the table.
std::string command_not_found(std::string_view name);

} // namespace vmq
