#include "desktop/linux/launcher/run.h"

#include "app/command.h"
#include "common/log.h"
#include "config/app_context.h"
#include "core/app_state.h"
#include "core/runtime.h"
#include "desktop/linux/launcher/app_icon.h"
#include "desktop/linux/shell/deep_link.h"
#include "desktop/linux/shell/shell.h"
#include "platform/app_paths.h"
#include "platform/credentials.h"
#include "sprites/sprite_protocol.h"
#include "update/update_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtk/gtk.h>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

void on_deep_link(webview::Shell& shell, const std::vector<std::string>&) {
    // The link itself is not passed on: the pages only learn that one arrived.
    webview::reveal_main_window(shell);
    webview::emit_event(shell, "pair-deep-link", "null");
}

void on_second_instance(webview::Shell& shell, const std::vector<std::string>& args, const std::string&) {
    const std::vector<std::string> urls = webview::deep_link_urls(args, shell.deep_link_schemes);
    if (!urls.empty())
        on_deep_link(shell, urls);
    webview::reveal_main_window(shell);
}

void app_setup(webview::Shell& shell) {
    webview::reveal_main_window(shell);
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed registration changes nothing else; it is only logged.
    const auto registered = webview::register_url_schemes(webview::SchemeRegistration{
        shell.context.identifier, shell.context.windows.front().title, executable.string(),
        shell.context.deep_link_schemes, std::string(app_icon_svg())});
    if (!registered.ok())
        log_line("the link scheme is not registered. " + registered.error());
}

struct ContextJob {
    AssetTable assets;
    AppContext context;
    bool failed = false;
    bool fail_for_test = false;
};

void* build_context(void* data) {
    auto& job = *static_cast<ContextJob*>(data);
    try {
        if (job.fail_for_test)
            throw std::runtime_error("context build failed on request");
        app_context_entry(job.context, std::move(job.assets));
    } catch (...) {
        job.failed = true;
    }
    return nullptr;
}

AppContext build_context_on_thread(AssetTable assets, bool fail_for_test) {
    ContextJob job{std::move(assets), {}, false, fail_for_test};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
    pthread_setname_np(thread, "gen-ctx-create");
    pthread_join(thread, nullptr);
    if (job.failed)
        fatal("thread 'gen-ctx-create' ended abnormally: the generated application context failed during "
              "creation");
    return std::move(job.context);
}

#ifdef VMQ_SELF_CHECK
bool has_arg(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted)
            return true;
    }
    return false;
}
#endif

} // namespace

int run(int argc, char** argv) {
    webview::Shell shell;
    shell.on_second_instance = on_second_instance;
    // The deep-link handler takes its schemes from the context, below. The opener and the folder dialog are
    // shell operations of the bridge. The setup hook is set once the runtime is there.

    bool fail_context = false;
#ifdef VMQ_SELF_CHECK
    fail_context = has_arg(argc, argv, "--self-check-fail-context");
#endif
    AppContext context = build_context_on_thread(embedded_asset_table(), fail_context);
    shell.deep_link_schemes = context.deep_link_schemes;

    RuntimeParts parts;
    parts.data_dir = app_data_dir(context.identifier);
    shell.data_dir = parts.data_dir;
    parts.site_origin = compiled_site_origin();
    parts.build = BuildValues{context.version, context.update_pubkey};
    parts.credentials = open_system_credential_store();
    parts.events = std::make_unique<webview::ShellEvents>(shell);
    parts.window = std::make_unique<webview::ShellWindow>(shell);
    // After the shell, so that its jobs end before the shell they report to.
    Runtime runtime(std::move(parts));
    shell.commands = [&runtime](CommandCall call) {
        return dispatch_command(runtime.app(), runtime.state(), std::move(call));
    };
    // New pages (after a crash, a logout and a login, any reload) take over the
    // installs that the old ones awaited.
    shell.pages_replaced = [&runtime] { mark_install_pages_gone(runtime.state()); };
    shell.schemes.emplace("sprite", sprite_scheme_handler(runtime.app()));
    // Only the first instance gets this far into its window: the self-update that
    // one cut short is swept once, off the window's thread.
    shell.setup = [&runtime](webview::Shell& started) {
        app_setup(started);
        runtime.app().blocking->spawn([&runtime] { sweep_self_update_leftovers(runtime.state()); });
    };

    if (!gtk_init_check(&argc, &argv))
        fatal("running the application failed: cannot open the display");
    return webview::run_shell(shell, std::move(context), argc, argv);
}

} // namespace vmq
