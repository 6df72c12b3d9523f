// vmq-run: runs the launcher's commands without a window, for tests and diagnosis.

#include "app/command.h"
#include "commands/launch.h"
#include "config/app_context.h"
#include "core/runtime.h"
#include "options.h"
#include "platform/app_paths.h"
#include "platform/credentials.h"
#include "script.h"
#include "sprite_request.h"
#include "stderr_events.h"

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int run_one(vmq::App& app, vmq::AppState& state, const vmq::run::Options& options, std::ostream& answers) {
    std::promise<vmq::Result<std::string>> answered;
    std::future<vmq::Result<std::string>> answer = answered.get_future();
    vmq::CommandCall call{options.command, options.args_json, [&answered](vmq::Result<std::string> result) {
                              answered.set_value(std::move(result));
                          }};
    if (!vmq::dispatch_command(app, state, std::move(call))) {
        answers << vmq::command_not_found(options.command) << std::endl;
        return 1;
    }
    vmq::Result<std::string> result = answer.get();
    if (!result.ok()) {
        answers << result.error() << std::endl;
        return 1;
    }
    answers << result.value() << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    vmq::Result<vmq::run::Options> parsed =
        vmq::run::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        std::cerr << "vmq-run: " << parsed.error() << '\n' << vmq::run::usage;
        return 2;
    }
    const vmq::run::Options& options = parsed.value();
    if (options.help) {
        std::cout << vmq::run::usage;
        return 0;
    }

    vmq::RuntimeParts parts;
    parts.data_dir = options.data_dir ? std::filesystem::path(*options.data_dir)
                                      : vmq::app_data_dir(vmq::launcher_identifier());
    parts.site_origin = options.site.value_or(vmq::compiled_site_origin());
    parts.build =
        vmq::BuildValues{vmq::launcher_version(), options.update_key.value_or(vmq::compiled_update_pubkey())};
    parts.events = std::make_unique<vmq::run::StderrEvents>();
    // With --token the run is logged in from the start and keeps away from the
    // session's keyring (restore_session answers false, pairing and logout fail);
    // otherwise the session commands use the real credential store. A sprite request
    // needs no account.
    if (!options.token && !options.sprite)
        parts.credentials = vmq::open_system_credential_store();
    // Answers keep a descriptor of their own, closed in launched games; standard
    // output becomes standard error, so a game's output (or anything else written
    // there) never mixes into them.
    std::fflush(stdout);
    const int answers_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "vmq-run: cannot set up the answer stream\n";
        return 2;
    }
    __gnu_cxx::stdio_filebuf<char> answers_buffer(answers_fd, std::ios::out);
    std::ostream answers(&answers_buffer);

    vmq::Runtime runtime(std::move(parts));
    vmq::App& app = runtime.app();
    vmq::AppState& state = runtime.state();
    if (options.token)
        state.token.value = *options.token;

    if (options.sprite)
        return vmq::run::run_sprite_request(app, *options.sprite, options.out, answers);
    int status = 0;
    if (!options.script) {
        status = run_one(app, state, options, answers);
    } else if (*options.script == "-") {
        vmq::run::run_script(app, state, std::cin, answers);
    } else {
        // Close-on-exec, so the games the script launches do not inherit it.
        const int script_fd = ::open(options.script->c_str(), O_RDONLY | O_CLOEXEC);
        if (script_fd < 0) {
            std::cerr << "vmq-run: cannot open script " << *options.script << '\n';
            return 2;
        }
        __gnu_cxx::stdio_filebuf<char> script_buffer(script_fd, std::ios::in);
        std::istream file(&script_buffer);
        vmq::run::run_script(app, state, file, answers);
    }
    // The run watches the games it launched to their end, as the window would.
    vmq::wait_for_launched_games(state);
    return status;
}
