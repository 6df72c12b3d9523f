#include "app/command.h"
#include "app/command_args.h"
#include "app/command_table.h"
#include "common/os_error.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/tasks.h"

#include <exception>
#include <memory>
#include <utility>

namespace vmq {

namespace {

Result<std::string> run_command(const CommandEntry& entry, App& app, AppState& state,
                                const CommandCall& call) {
    // A body's exception stops here and answers with its message, so the call is
    // answered and nothing escapes into the UI loop or a pool thread.
    try {
        CommandArgs args(call.name, call.args_json, call.bytes_payload);
        return entry.run(entry, app, state, args);
    } catch (const std::exception& e) {
        return fail(exception_text(e, "the work of " + call.name));
    } catch (...) {
        return fail("command " + call.name + " failed");
    }
}

void answer(Responder& respond, Result<std::string> result) {
    Responder once = std::move(respond);
    respond = nullptr;
    if (!once)
        return;
    // Delivering is the shell's business; its failure must not reach the caller's loop.
    try {
        once(std::move(result));
    } catch (...) {
    }
}

} // namespace

bool dispatch_command(App& app, AppState& state, CommandCall call) {
    const CommandEntry* entry = find_command(call.name);
    if (entry == nullptr)
        return false;
    dispatch_entry(*entry, app, state, std::move(call));
    return true;
}

void dispatch_entry(const CommandEntry& entry, App& app, AppState& state, CommandCall call) {
    if (entry.kind == CommandKind::sync)
        return answer(call.respond, run_command(entry, app, state, call));
    if (app.tasks == nullptr)
        return answer(call.respond, fail("command " + call.name + " cannot run: no task pool"));
    auto respond = std::make_shared<Responder>(std::move(call.respond));
    try {
        app.tasks->spawn([&entry, &app, &state, call = std::move(call), respond]() {
            answer(*respond, run_command(entry, app, state, call));
        });
    } catch (const std::exception& e) {
        answer(*respond, fail(e.what()));
    }
}

} // namespace vmq
