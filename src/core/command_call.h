#pragma once
// One call of a named command from the pages (or from the headless runner), as the
// shell hands it to the command table.

#include "common/result.h"

#include <functional>
#include <string>
#include <string_view>

namespace vmq {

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

// "Command {} not found", the shell's answer to a name outside the command table.
std::string command_not_found(std::string_view name);

} // namespace vmq
