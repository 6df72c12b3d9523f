/*
 * Runs a callable on the thread that drives GLib's default main context, at once if the caller
 * already owns that context.
 */
#include "platform/linux/webview/ui_thread.h"

#include <glib.h>

namespace vmq::webview {

void on_ui_thread(std::function<void()> fn) {
    // The heap copy outlives this call when the job is queued; the destroy callback frees it after
    // the run.
    auto* job = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace vmq::webview
