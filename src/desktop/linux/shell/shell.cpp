#include "desktop/linux/shell/shell.h"

#include "common/log.h"
#include "desktop/linux/shell/automation.h"
#include "desktop/linux/shell/bridge.h"
#include "desktop/linux/shell/instance_lock.h"
#include "desktop/linux/shell/main_window.h"
#include "desktop/linux/shell/self_check.h"
#include "desktop/linux/shell/ui_thread.h"

#include <gtk/gtk.h>
#include <memory>
#include <utility>
#include <webkit2/webkit2.h>

namespace vmq::webview {

namespace {

std::vector<std::string> command_line_args(GApplicationCommandLine* command_line) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    return args;
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    const std::vector<std::string> args = command_line_args(command_line);
    if (shell.started) {
        const gchar* cwd = g_application_command_line_get_cwd(command_line);
        if (shell.on_second_instance)
            shell.on_second_instance(shell, args, cwd != nullptr ? cwd : "");
        return 0;
    }
#ifdef VMQ_SELF_CHECK
    configure_self_check(shell, args);
#endif
    // A link on the first start's own command line raises nothing: no one listens yet.
    shell.started = true;
    create_main_window(shell);
    if (shell.setup)
        shell.setup(shell);
    return 0;
}

// What `gapplication launch` and the desktop's D-Bus activation send.
void on_activate(GApplication*, gpointer data) {
    reveal_main_window(*static_cast<Shell*>(data));
}

} // namespace

int run_shell(Shell& shell, AppContext context, int argc, char** argv) {
    shell.context = std::move(context);
    shell.start_page = shell.context.windows.front().url;
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
#ifdef VMQ_AUTOMATION
    // The driver starts its own instance and waits for it: handing its command line
    // over to a running one would leave the session waiting forever.
    shell.automation = automation_requested(argc, argv);
    if (shell.automation)
        flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
#endif
    // GApplication keeps one instance through the session bus; without one it
    // would silently run every start on its own. GIO shares its connection only
    // while someone holds it: holding this one until the application has run
    // spares GApplication a second connection on the way to the first window.
    std::unique_ptr<InstanceLock> lock;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr && (flags & G_APPLICATION_NON_UNIQUE) == 0) {
        auto taken =
            take_instance_lock(shell.context.identifier, std::vector<std::string>(argv, argv + argc),
                               [&shell](const std::vector<std::string>& args, const std::string& cwd) {
                                   if (shell.on_second_instance)
                                       shell.on_second_instance(shell, args, cwd);
                               });
        if (!taken.ok()) {
            log_line(taken.error());
            return 1;
        }
        if (*taken == nullptr)
            return 0;
        lock = std::move(*taken);
    }
    shell.application = gtk_application_new(shell.context.identifier.c_str(), flags);
    g_signal_connect(shell.application, "command-line", G_CALLBACK(on_command_line), &shell);
    g_signal_connect(shell.application, "activate", G_CALLBACK(on_activate), &shell);
    const int status = g_application_run(G_APPLICATION(shell.application), argc, argv);
    g_object_unref(shell.application);
    shell.application = nullptr;
    if (bus != nullptr)
        g_object_unref(bus);
    return status;
}

void reveal_main_window(Shell& shell) {
    on_ui_thread([&shell] {
        if (shell.window == nullptr)
            return;
        gtk_window_deiconify(shell.window);
        gtk_widget_show(GTK_WIDGET(shell.window));
        gtk_window_present(shell.window);
    });
}

void emit_event(Shell& shell, const std::string& event, std::string payload_json) {
    on_ui_thread(
        [&shell, event, payload = std::move(payload_json)] { deliver_event(shell, event, payload); });
}

void ShellEvents::emit(const std::string& event, std::string payload_json) {
    emit_event(shell_, event, std::move(payload_json));
}

void ShellWindow::reveal_main_window() {
    webview::reveal_main_window(shell_);
}

} // namespace vmq::webview
