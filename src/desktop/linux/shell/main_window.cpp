/*
 * Builds the main window and its web view from the first configured window and stores both in the
 * Shell. The order matters: the web context comes first, then the schemes and the bridge, then the
 * view made from them, then its navigation and crash handlers. The page is loaded only when all of
 * these are in place. Destroying the window clears the Shell's pointers again.
 */
#include "desktop/linux/shell/main_window.h"

#include "desktop/linux/shell/automation.h"
#include "desktop/linux/shell/bridge.h"
#include "desktop/linux/shell/collector_signal.h"
#include "desktop/linux/shell/crash_reload.h"
#include "desktop/linux/shell/navigation.h"
#ifdef VMQ_PAINT_PROBE
#include "desktop/linux/shell/paint_probe.h"
#endif
#include "desktop/linux/shell/schemes.h"

#include <filesystem>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace vmq::webview {

namespace {

// The bytes are not copied, so the icon data must outlive the pixbuf. Pixels are RGBA with 8 bits
// a channel and rows have no padding: an icon 32 pixels wide would have rows of 128 bytes. The
// caller owns the result.
GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
    GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
                                                  window_icon_size, window_icon_size * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// WebKit's default keeps website data under the executable's file name; the pages'
// local storage must survive a renamed or repackaged launcher.
WebKitWebContext* new_web_context(const Shell& shell) {
    const std::string data = (shell.data_dir / "webview").string();
    // The user's cache folder is shared by all programs, so the identifier keeps this one's files
    // apart.
    const std::string cache =
        (std::filesystem::path(g_get_user_cache_dir()) / shell.context.identifier / "webview").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager.
    g_object_unref(manager);
    return web_context;
}

#ifdef NDEBUG
// The view's own Back/Forward/Reload menu means nothing to the pages.
gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}
#endif

} // namespace

void create_main_window(Shell& shell) {
    // The configuration must have at least one window; front() on an empty list is undefined.
    const WindowConfig& config = shell.context.windows.front();

    WebKitWebContext* web_context = new_web_context(shell);
    // WebKit has set up its collector's thread signal by now.
    keep_errno_across_collector_signal();
    register_schemes(shell, web_context);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    install_bridge(shell, content);
#ifdef VMQ_PAINT_PROBE
    install_paint_probe(content);
#endif

    gboolean automated = FALSE;
#ifdef VMQ_AUTOMATION
    // Construct-only: the driver only takes views that were made for it.
    automated = shell.automation ? TRUE : FALSE;
    if (shell.automation)
        allow_automation(shell, web_context);
#endif
    shell.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                     content, "is-controlled-by-automation", automated, nullptr));
    // The view keeps the content manager and the context alive from here on, so the local
    // references can go.
    g_object_unref(content);
    g_object_unref(web_context);
    guard_navigation(shell, shell.view);
    reload_after_crashes(shell.view);
#ifdef NDEBUG
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
#endif

    // Belonging to the application, the window keeps its main loop running while it exists.
    GtkWidget* window = gtk_application_window_new(shell.application);
    shell.window = GTK_WINDOW(window);
    gtk_widget_set_name(window, config.label.c_str());
    gtk_window_set_title(shell.window, config.title.c_str());
    gtk_window_set_default_size(shell.window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // Only the minimum size is read, as the flag says; the other fields of the zeroed struct are
    // ignored.
    gtk_window_set_geometry_hints(shell.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(shell.window, config.resizable);
    gtk_window_set_decorated(shell.window, config.decorations);
    gtk_window_set_deletable(shell.window, config.closable);
    gtk_window_set_accept_focus(shell.window, config.focus);
    if (config.center)
        gtk_window_set_position(shell.window, GTK_WIN_POS_CENTER);
    GdkPixbuf* icon = icon_pixbuf(shell.context.default_window_icon);
    gtk_window_set_icon(shell.window, icon);
    g_object_unref(icon);
    // The view is destroyed with its window, so both pointers are cleared together. Code that runs
    // later has to check them for null.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         Shell& s = *static_cast<Shell*>(data);
                         s.window = nullptr;
                         s.view = nullptr;
                     }),
                     &shell);

    // The container takes over the view's floating reference; shell.view is only a borrowed
    // pointer.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    webkit_web_view_load_uri(shell.view, ("app://localhost/" + shell.start_page).c_str());
    // Shows the view along with the window. When the configuration says not visible, both stay
    // hidden here.
    if (config.visible)
        gtk_widget_show_all(window);
}

} // namespace vmq::webview
