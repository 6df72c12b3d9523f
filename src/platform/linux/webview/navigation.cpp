/*
 * Holds the web view to pages whose address starts with "app:" and clears the page's listeners
 * when a new document takes over. guard_navigation connects both handlers and covers only loads
 * that come after it; it passes on the address of shell, which must stay valid as long as the view
 * can send signals.
 */
#include "platform/linux/webview/navigation.h"

#include "platform/linux/webview/bridge.h"

#include <cstdio>
#include <string_view>

namespace vmq::webview {

namespace {

bool is_embedded(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with("app:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // A response decision is not a navigation decision, so the cast below would not fit it; FALSE
    // leaves it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The type counts too: a request for a new window is refused even for an "app:" address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_embedded(uri))
        return FALSE;
    std::fprintf(stderr, "velmora-launcher: refused navigation to %s\n", uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
    // TRUE marks the decision as handled, so WebKit's default does not run after the ignore.
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has none of the old one's listeners.
    if (event == WEBKIT_LOAD_COMMITTED)
        forget_listeners(*static_cast<Shell*>(data));
}

} // namespace

void guard_navigation(Shell& shell, WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
}

} // namespace vmq::webview
