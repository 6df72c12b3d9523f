#include "desktop/linux/shell/automation.h"

#include <gtk/gtk.h>
#include <string_view>

namespace vmq::webview {

namespace {

// The driver asks for a browsing context; the pages live in the one main view.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    if (shell.window == nullptr)
        return nullptr;
    gtk_widget_show_all(GTK_WIDGET(shell.window));
    // The driver's "close" ends the session: the window goes with its view.
    g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), shell.window);
    return shell.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell.context.identifier.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &shell);
}

} // namespace

bool automation_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            return true;
    }
    return false;
}

void allow_automation(Shell& shell, WebKitWebContext* web_context) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
}

} // namespace vmq::webview
