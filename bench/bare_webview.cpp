// The bare web view that bench/startup.sh measures the launcher against: what a
// minimal GTK 3 + WebKitGTK 4.1 program does to show an empty page, in a window of
// the launcher's size, plus the first-paint probe both programs share.
#include "desktop/linux/shell/paint_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1380, 880);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    vmq::webview::install_paint_probe(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
