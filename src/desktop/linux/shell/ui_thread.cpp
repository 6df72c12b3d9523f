#include "desktop/linux/shell/ui_thread.h"

#include <glib.h>

namespace vmq::webview {

void on_ui_thread(std::function<void()> fn) {
    GMainContext* context = g_main_context_default();
    if (g_main_context_is_owner(context)) {
        fn();
        return;
    }
    // Always queued from other threads: g_main_context_invoke would run the job on
    // the calling thread whenever the loop does not hold the context, as after it
    // has ended while pool tasks still finish.
    auto* job = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

} // namespace vmq::webview
