/*
 * Shows GTK's native chooser for a page's request and answers through the caller's Reply. The call
 * returns as soon as the dialog is on screen. A heap-allocated Pending carries the dialog and the
 * Reply to the response handler, which answers and then frees both.
 */
#include "desktop/linux/shell/folder_dialog.h"

#include "json/writer.h"

#include <string>

namespace vmq::webview {

namespace {

std::string text_option(JSCValue* options, const char* key) {
    JSCValue* value = jsc_value_object_get_property(options, key);
    // The type is checked first because converting undefined would give the text "undefined"; a
    // missing or non-string option becomes an empty string.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    return out;
}

bool flag_option(JSCValue* options, const char* key) {
    JSCValue* value = jsc_value_object_get_property(options, key);
    // Only a real boolean counts, so the string "true" or the number 1 reads as false.
    const bool set = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    return set;
}

struct Pending {
    GtkFileChooserNative* dialog;
    Reply reply;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    // A cancelled dialog, or a choice without a local file name, leaves the path null and answers
    // JSON null.
    gchar* path =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    pending->reply(path != nullptr ? json::quoted(path) : std::string("null"));
    g_free(path);
    // Drops the reference that gtk_file_chooser_native_new gave; it has to last until the
    // response.
    g_object_unref(pending->dialog);
    delete pending;
}

} // namespace

void open_folder_dialog(Shell& shell, JSCValue* options, Reply reply) {
    if (!jsc_value_is_object(options)) {
        reply(fail("invalid args for plugin:dialog|open: expected an options object"));
        return;
    }
    const std::string title = text_option(options, "title");
    const std::string start = text_option(options, "defaultPath");
    const GtkFileChooserAction action = flag_option(options, "directory")
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), shell.window, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!start.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    auto* pending = new Pending{dialog, std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace vmq::webview
