/*
 * Turns a normal run into a scripted one: a command-line switch picks another start page, and that
 * page then drives the shell through named calls. The switch has to be read before the main window
 * is created, as the start-up code does, because it replaces the start page and wraps the sprite
 * handler. Each call takes its arguments from a script object, as JSON or as plain text, and all
 * but the deliberate crash answer through the reply they were given.
 */
#include "desktop/linux/shell/self_check.h"

#include "json/codec.h"

#include <algorithm>
#include <cstdio>
#include <gtk/gtk.h>
#include <stdexcept>
#include <utility>

namespace vmq::webview {

namespace {

// A missing property, or a value with no JSON form such as a function, comes out as the text
// "null", so callers always get something to pass on.
std::string property_json(JSCValue* args, const char* key) {
    JSCValue* value = jsc_value_object_get_property(args, key);
    gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    std::string out = json != nullptr ? json : "null";
    g_free(json);
    g_object_unref(value);
    return out;
}

// Converts as script's String() does, so a missing property reads "undefined". The copy stops at
// the first NUL byte.
std::string property_text(JSCValue* args, const char* key) {
    JSCValue* value = jsc_value_object_get_property(args, key);
    gchar* text = jsc_value_to_string(value);
    std::string out = text;
    g_free(text);
    g_object_unref(value);
    return out;
}

// The sprite handler with two failing games of its own.
void add_sprite_faults(Shell& shell) {
    const auto sprite = shell.schemes.find("sprite");
    if (sprite == shell.schemes.end())
        return;
    // The capture copies the old handler before the assignment replaces it, so other requests
    // still reach it.
    sprite->second = [handler = sprite->second](SchemeRequest request, SchemeResponder respond) {
        if (request.uri.find("/self-check-throw/") != std::string::npos)
            throw std::runtime_error("a self-check fault");
        // Returning destroys the responder, the request's last owner, which ends it as failed.
        if (request.uri.find("/self-check-drop/") != std::string::npos)
            return;
        handler(std::move(request), std::move(respond));
    };
}

} // namespace

void configure_self_check(Shell& shell, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--self-check") {
            shell.start_page = "self-check.html";
            add_sprite_faults(shell);
            return;
        }
        if (arg.starts_with("--self-check=")) {
            // The prefix is 13 characters long: "--self-check=a=1" opens "self-check.html?a=1".
            shell.start_page = "self-check.html?" + arg.substr(13);
            add_sprite_faults(shell);
            return;
        }
    }
}

bool handle_self_check_call(Shell& shell, const std::string& name, JSCValue* args, const Reply& reply) {
    if (name == "self-check:emit") {
        emit_event(shell, property_text(args, "event"), property_json(args, "payload"));
        reply(std::string("null"));
        return true;
    }
    if (name == "self-check:fail") {
        // Rejects with the page's text exactly, NUL bytes included.
        auto text = json::read_json<std::string>(property_json(args, "text"));
        reply(text.ok() ? fail(text.value()) : text.err());
        return true;
    }
    if (name == "self-check:later") {
        // Answers with the page's value after its delay, as a slow command does.
        JSCValue* delay = jsc_value_object_get_property(args, "ms");
        // Clamped before the cast: -5 becomes 0, not a huge unsigned delay.
        const guint ms = static_cast<guint>(std::max(0, jsc_value_to_int32(delay)));
        g_object_unref(delay);
        // The timer outlives this call, so it owns copies of both, freed once the source is
        // removed.
        auto* later = new std::pair<Reply, std::string>(reply, property_json(args, "value"));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer data) -> gboolean {
                auto& [answer, value] = *static_cast<std::pair<Reply, std::string>*>(data);
                answer(value);
                return G_SOURCE_REMOVE;
            },
            later, [](gpointer data) { delete static_cast<std::pair<Reply, std::string>*>(data); });
        return true;
    }
    if (name == "self-check:crash") {
        // The launcher's crash report, after WebKit has set up its own handlers.
        *static_cast<volatile int*>(nullptr) = 1;
        return true;
    }
    if (name == "self-check:hide") {
        gtk_widget_hide(GTK_WIDGET(shell.window));
        reply(std::string("null"));
        return true;
    }
    if (name != "self-check:report")
        return false;
    const std::string stage = property_text(args, "stage");
    std::printf("SELF-CHECK %s %s\n", stage.c_str(), property_json(args, "result").c_str());
    // Piped output is buffered; flushing lets a reader see each stage as it happens.
    std::fflush(stdout);
    reply(std::string("null"));
    if (stage == "done")
        g_application_quit(G_APPLICATION(shell.application));
    return true;
}

} // namespace vmq::webview
