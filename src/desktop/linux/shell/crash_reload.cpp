#include "desktop/linux/shell/crash_reload.h"

#include "common/log.h"

#include <string>
#include <utility>

namespace vmq::webview {

namespace {

// A crash this soon after an automatic reload means the reloaded page dies again.
constexpr gint64 settle_time = 10 * G_USEC_PER_SEC;

struct CrashState {
    std::function<void()> before_reload;
    bool reloaded = false;
    gint64 reloaded_at = 0;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // Ended on purpose by this program; nothing calls for a reload.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    CrashState& state = *static_cast<CrashState*>(data);
    const gint64 now = g_get_monotonic_time();
    if (state.reloaded && now - state.reloaded_at < settle_time) {
        log_line(std::string("the web process ended again (") + reason_text(reason) +
                 ") right after a reload; the pages are not reloaded again");
        return;
    }
    log_line(std::string("the web process ended (") + reason_text(reason) + "); reloading the pages");
    state.reloaded = true;
    state.reloaded_at = now;
    if (state.before_reload)
        state.before_reload();
    webkit_web_view_reload(view);
}

} // namespace

void reload_after_crashes(WebKitWebView* view, std::function<void()> before_reload) {
    g_signal_connect_data(
        view, "web-process-terminated", G_CALLBACK(on_terminated), new CrashState{std::move(before_reload)},
        [](gpointer data, GClosure*) { delete static_cast<CrashState*>(data); }, GConnectFlags(0));
}

} // namespace vmq::webview
