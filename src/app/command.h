#pragma once
// One call of a named command from the pages (or from the headless runner).

#include <functional>
#include <string>

#include "common/result.h"

namespace vmq {

struct App;
struct AppState;

// Answers a call exactly once: the answer's JSON text, or the error text.
using Responder = std::function<void(Result<std::string>)>;

struct CommandCall {
    std::string name;
    std::string args_json; // the JSON object of arguments, camelCase keys
    Responder respond;
};

// Runs the named command. Returns false, without answering, when the name is not
// one of the command table's; the caller then answers "Command {} not found".
bool dispatch_command(App& app, AppState& state, CommandCall call);

} // namespace vmq
