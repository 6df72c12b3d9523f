/*
 * Answers the end of a view's web process with a reload or, when it follows another reload too
 * closely, with a dialog. on_terminated decides between the two from the CrashState attached to
 * the view, which the dialog's response handler looks up again through the view. Both ways back to
 * a page go through reload, so a reload chosen in the dialog also starts a new settle time.
 */
#include "desktop/linux/shell/crash_reload.h"

#include "common/log.h"

#include <gtk/gtk.h>
#include <string>

namespace vmq::webview {

namespace {

// A crash this soon after an automatic reload means the reloaded page dies again.
constexpr gint64 settle_time = 10 * G_USEC_PER_SEC;

constexpr const char* stopped_text =
    "The part of the launcher that shows its pages ended twice in a row, so they are not shown now.\n\n"
    "Installs, updates and games that were running go on while the launcher stays open; closing it "
    "stops installs and updates (they resume from where they were when you install again).\n\n"
    "Choose \"Reload pages\" to show them again, or close the launcher and start it again.";

// reloaded_at has a meaning only once reloaded is true; message is the open dialog, or null when
// there is none.
struct CrashState {
    bool reloaded = false;
    gint64 reloaded_at = 0;
    GtkWidget* message = nullptr;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed";
}

void reload(WebKitWebView* view, CrashState& state) {
    state.reloaded = true;
    state.reloaded_at = g_get_monotonic_time();
    webkit_web_view_reload(view);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    auto* state = static_cast<CrashState*>(g_object_get_data(G_OBJECT(view), "vmq-crash-state"));
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // Cleared because show_stopped_message does nothing while it is set: a stale pointer would
    // keep the dialog from appearing after a later crash.
    state->message = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_CLOSE) {
        log_line("the launcher is closed from the message about its stopped pages");
        if (GTK_IS_WINDOW(window))
            gtk_window_close(GTK_WINDOW(window));
        return;
    }
    // "Reload pages", or the message closed without a choice: a hidden view with no
    // message would leave an empty window.
    log_line("the pages are reloaded from the message about their stopped process");
    // Undoes the hiding done by show_stopped_message; a reload alone would leave the view
    // invisible.
    gtk_widget_show(GTK_WIDGET(view));
    reload(view, *state);
}

void show_stopped_message(WebKitWebView* view, CrashState& state) {
    if (state.message != nullptr)
        return;
    gtk_widget_hide(GTK_WIDGET(view));
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, so the
    // type is tested before it becomes the dialog's parent.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr,
                                               GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", pages_stopped_title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", stopped_text);
    gtk_window_set_title(GTK_WINDOW(dialog), pages_stopped_title);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Close launcher", GTK_RESPONSE_CLOSE, "Reload pages",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), view);
    state.message = dialog;
    gtk_widget_show_all(dialog);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // Ended on purpose by this program; nothing calls for a reload.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    CrashState& state = *static_cast<CrashState*>(data);
    // Times are in microseconds of the monotonic clock, which changes to the wall clock do not
    // affect. After a reload at 100 s, a crash at 104 s shows the message, while one at 110 s
    // reloads again, because 10 s is no longer below settle_time.
    if (state.reloaded && g_get_monotonic_time() - state.reloaded_at < settle_time) {
        log_line(std::string("the web process ended again (") + reason_text(reason) +
                 ") right after a reload; the pages are not reloaded again without being asked");
        show_stopped_message(view, state);
        return;
    }
    log_line(std::string("the web process ended (") + reason_text(reason) + "); reloading the pages");
    reload(view, state);
}

} // namespace

void reload_after_crashes(WebKitWebView* view) {
    auto* state = new CrashState;
    // The view owns the state and deletes it at its own end, so the bare pointer given to the
    // signal handler below needs no separate release.
    g_object_set_data_full(G_OBJECT(view), "vmq-crash-state", state,
                           [](gpointer data) { delete static_cast<CrashState*>(data); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), state);
}

} // namespace vmq::webview
