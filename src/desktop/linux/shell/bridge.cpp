/*
 * Turns messages from the page into native calls, and native events into script for the page.
 * on_message wraps WebKit's reply object in a Reply and passes name and arguments to route_call,
 * which tries the self-check calls where they are compiled in, then the shell's own operations,
 * then shell.commands. Answers travel through the Reply, at once or after the handler has
 * returned. The listen and unlisten operations edit shell.listeners, and deliver_event reads the
 * same list to address an event.
 */
#include "desktop/linux/shell/bridge.h"

#include "desktop/linux/shell/bridge_script.h"
#include "desktop/linux/shell/folder_dialog.h"
#include "desktop/linux/shell/opener.h"
#include "desktop/linux/shell/reply.h"
#include "desktop/linux/shell/self_check.h"
#include "json/writer.h"

#include <memory>
#include <utility>

namespace vmq::webview {

namespace {

// The JSON text of the call's arguments; a call without them sends {}.
std::string args_json(JSCValue* args) {
    if (jsc_value_is_undefined(args) || jsc_value_is_null(args))
        return "{}";
    gchar* json = jsc_value_to_json(args, 0);
    std::string out = json != nullptr ? json : "{}";
    g_free(json);
    return out;
}

void run_shell_operation(Shell& shell, const std::string& name, JSCValue* args, Reply reply) {
    // The check must stay ahead of the name tests, because the last branch tests no name: a
    // granted operation that matches nothing above it is handled as reveal_item_in_dir. A newly
    // granted operation therefore needs its own branch.
    if (auto allowed = check_operation(shell.context.grants, "main", name); !allowed.ok()) {
        reply(allowed.err());
        return;
    }
    if (name == "plugin:app|version") {
        reply(json::quoted(shell.context.package.version.text()));
        return;
    }
    if (name == "plugin:event|listen") {
        JSCValue* event = jsc_value_object_get_property(args, "event");
        JSCValue* handler = jsc_value_object_get_property(args, "handler");
        // Types are checked before converting, since conversion would turn a missing event into
        // the text "undefined".
        const bool valid = jsc_value_is_string(event) && jsc_value_is_number(handler);
        Listener listener;
        if (valid) {
            gchar* text = jsc_value_to_string(event);
            // The counter goes up before use and never down here, so an id freed by unlisten is
            // not given to a later listener.
            listener = Listener{++shell.next_listener, text, jsc_value_to_int32(handler)};
            g_free(text);
        }
        g_object_unref(event);
        g_object_unref(handler);
        if (!valid) {
            reply(fail("invalid args for plugin:event|listen: expected event text and handler number"));
            return;
        }
        shell.listeners.push_back(listener);
        reply(std::to_string(listener.id));
        return;
    }
    if (name == "plugin:event|unlisten") {
        JSCValue* id = jsc_value_object_get_property(args, "eventId");
        // An id that is not a number, or that no listener has, removes nothing and is still
        // answered with null.
        if (jsc_value_is_number(id)) {
            const std::int64_t wanted = jsc_value_to_int32(id);
            std::erase_if(shell.listeners, [wanted](const Listener& l) { return l.id == wanted; });
        }
        g_object_unref(id);
        reply(std::string("null"));
        return;
    }
    if (name == "plugin:dialog|open") {
        JSCValue* options = jsc_value_object_get_property(args, "options");
        // The reply moves into the dialog call, which answers from then on. The reference to
        // options held here ends right after the call.
        open_folder_dialog(shell, options, std::move(reply));
        g_object_unref(options);
        return;
    }
    if (name == "plugin:opener|open_url") {
        JSCValue* url = jsc_value_object_get_property(args, "url");
        gchar* text = jsc_value_is_string(url) ? jsc_value_to_string(url) : nullptr;
        const std::string address = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(url);
        auto opened = open_url(shell.context.grants, address);
        reply(opened.ok() ? Result<std::string>(std::string("null")) : Result<std::string>(opened.err()));
        return;
    }
    // The only granted operation left: reveal_item_in_dir.
    JSCValue* paths = jsc_value_object_get_property(args, "paths");
    std::vector<std::string> items;
    if (jsc_value_is_array(paths)) {
        JSCValue* length = jsc_value_object_get_property(paths, "length");
        const int count = jsc_value_to_int32(length);
        g_object_unref(length);
        for (int i = 0; i < count; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(paths, static_cast<guint>(i));
            gchar* text = jsc_value_to_string(item);
            items.emplace_back(text);
            g_free(text);
            g_object_unref(item);
        }
    }
    g_object_unref(paths);
    reveal_items(items, std::move(reply));
}

void route_call(Shell& shell, const std::string& name, JSCValue* args, Reply reply) {
#ifdef VMQ_SELF_CHECK
    // The reply is passed without a move, so it can still be used below when this returns false.
    if (handle_self_check_call(shell, name, args, reply))
        return;
#endif
    if (is_shell_operation(name)) {
        run_shell_operation(shell, name, args, std::move(reply));
        return;
    }
    if (!shell.commands) {
        reply(fail(command_not_found(name)));
        return;
    }
    // The lambda holds its own copy of the reply, which leaves the outer one usable for the "not
    // found" answer when shell.commands returns false. The arguments are turned into JSON text
    // here, so the call does not depend on the JSCValue, which on_message releases.
    CommandCall call{name, args_json(args),
                     [reply](Result<std::string> answer) { reply(std::move(answer)); }};
    if (!shell.commands(std::move(call)))
        reply(fail(command_not_found(name)));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* message_reply,
                    gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    Reply reply = make_reply(message_reply);
    if (!jsc_value_is_object(message)) {
        reply(fail("invalid bridge message"));
        return TRUE;
    }
    // Both property values are new references and the name is an allocated string, so all three
    // are released after routing. Code that needs args after route_call returns must hold its own
    // reference.
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    JSCValue* args = jsc_value_object_get_property(message, "args");
    gchar* name = jsc_value_to_string(cmd);
    route_call(shell, name, args, std::move(reply));
    g_free(name);
    g_object_unref(args);
    g_object_unref(cmd);
    return TRUE;
}

} // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* content) {
    // The signal is connected before the handler is registered, so that no message can arrive
    // while nobody listens.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                     G_CALLBACK(on_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler,
                                                                           bridge_world);
    // The two null lists set no address filter, so the script enters the top frame of whatever is
    // loaded and checks the origin itself. Document start puts its message listener in place
    // before the page's own scripts run.
    WebKitUserScript* script = webkit_user_script_new_for_world(
        bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The payload is pasted into the script as it stands, so it must already be valid JSON; the event
// name is quoted here. Without a view or a matching listener the event is dropped, not queued.
void deliver_event(Shell& shell, const std::string& event, const std::string& payload_json) {
    if (shell.view == nullptr)
        return;
    std::string targets;
    for (const Listener& listener : shell.listeners) {
        if (listener.event != event)
            continue;
        // Each target is a pair of handler and id: handlers 7 and 9 with ids 1 and 2 give
        // "[7,1],[9,2]".
        targets += (targets.empty() ? "[" : ",[") + std::to_string(listener.handler) + "," +
                   std::to_string(listener.id) + "]";
    }
    if (targets.empty())
        return;
    const std::string script =
        "window.__vmqDeliver(" + json::quoted(event) + ", [" + targets + "], " + payload_json + ");";
    webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()),
                                        bridge_world, nullptr, nullptr, nullptr, nullptr);
}

// next_listener keeps its value, so an id from before the clearing cannot match a listener added
// later.
void forget_listeners(Shell& shell) {
    shell.listeners.clear();
}

} // namespace vmq::webview
