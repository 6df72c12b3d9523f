// vmq-run: runs the launcher's commands without a window, for tests and diagnosis.

#include "app/command.h"
#include "config/app_context.h"
#include "core/runtime.h"
#include "options.h"
#include "platform/app_paths.h"
#include "platform/credentials.h"
#include "script.h"
#include "sprite_request.h"
#include "stderr_events.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

int run_one(vmq::App& app, vmq::AppState& state, const vmq::run::Options& options) {
    std::promise<vmq::Result<std::string>> answered;
    std::future<vmq::Result<std::string>> answer = answered.get_future();
    vmq::CommandCall call{options.command, options.args_json, [&answered](vmq::Result<std::string> result) {
                              answered.set_value(std::move(result));
                          }};
    if (!vmq::dispatch_command(app, state, std::move(call))) {
        std::cout << vmq::command_not_found(options.command) << std::endl;
        return 1;
    }
    vmq::Result<std::string> result = answer.get();
    if (!result.ok()) {
        std::cout << result.error() << std::endl;
        return 1;
    }
    std::cout << result.value() << std::endl;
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
    parts.build = vmq::BuildValues{vmq::launcher_version(), vmq::compiled_update_pubkey()};
    parts.events = std::make_unique<vmq::run::StderrEvents>();
    // With --token the run is logged in from the start and keeps away from the
    // session's keyring (restore_session answers false, pairing and logout fail);
    // otherwise the session commands use the real credential store. A sprite request
    // needs no account.
    if (!options.token && !options.sprite)
        parts.credentials = vmq::open_system_credential_store();
    vmq::Runtime runtime(std::move(parts));
    vmq::App& app = runtime.app();
    vmq::AppState& state = runtime.state();
    if (options.token)
        state.token.value = *options.token;

    if (options.sprite)
        return vmq::run::run_sprite_request(app, state, *options.sprite, options.out, std::cout);
    if (!options.script)
        return run_one(app, state, options);
    if (*options.script == "-") {
        vmq::run::run_script(app, state, std::cin, std::cout);
        return 0;
    }
    std::ifstream file(*options.script);
    if (!file) {
        std::cerr << "vmq-run: cannot open script " << *options.script << '\n';
        return 2;
    }
    vmq::run::run_script(app, state, file, std::cout);
    return 0;
}
