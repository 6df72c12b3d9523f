/*
 * Decides for each navigation of the web view whether it may go ahead, and resets per-page state
 * when a new document takes over. Both work through signals that guard_navigation connects, so it
 * has to run before the first load. The Shell is kept by address and must outlive the view's
 * signals.
 */
#include "desktop/linux/shell/navigation.h"

#include "common/log.h"
#include "desktop/linux/shell/bridge.h"

#include <string>

namespace vmq::webview {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // Response decisions are of another class, so the cast below would not fit them; FALSE leaves
    // them to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Requests for a new window fail this test even for the pages' own address, and so does a
    // missing address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_pages_address(uri))
        return FALSE;
    log_line(std::string("refused navigation to ") + (uri != nullptr ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    Shell& shell = *static_cast<Shell*>(data);
    // A new document has none of the old one's listeners.
    forget_listeners(shell);
    if (shell.pages_replaced)
        shell.pages_replaced();
}

} // namespace

bool is_pages_address(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr)
        return false;
    const char* host = g_uri_get_host(parsed);
    const bool pages = g_ascii_strcasecmp(g_uri_get_scheme(parsed), "app") == 0 && host != nullptr &&
                       g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
                       g_uri_get_userinfo(parsed) == nullptr;
    g_uri_unref(parsed);
    return pages;
}

void guard_navigation(Shell& shell, WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
}

} // namespace vmq::webview
