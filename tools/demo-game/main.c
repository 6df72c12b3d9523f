// demo-game GAME_DIR: the program a demo game's launch script starts. It shows the
// title and version from GAME_DIR/demo.txt (two lines) and closes by itself after
// VMQ_DEMO_GAME_SECONDS seconds (default 6), or when its window is closed.

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { default_seconds = 6 };

static guint seconds_open(void) {
    const char* text = getenv("VMQ_DEMO_GAME_SECONDS");
    if (text == NULL || *text == '\0')
        return default_seconds;
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 3600)
        return default_seconds;
    return (guint)value;
}

// The first two lines of demo.txt; the folder's parent's name when it has none.
static void read_identity(const char* game_dir, char** title, char** version) {
    char* path = g_build_filename(game_dir, "demo.txt", NULL);
    char* text = NULL;
    *title = NULL;
    *version = NULL;
    if (g_file_get_contents(path, &text, NULL, NULL)) {
        char** lines = g_strsplit(text, "\n", 3);
        if (lines[0] != NULL && *lines[0] != '\0')
            *title = g_strdup(lines[0]);
        if (lines[0] != NULL && lines[1] != NULL && *lines[1] != '\0')
            *version = g_strdup(lines[1]);
        g_strfreev(lines);
        g_free(text);
    }
    g_free(path);
    if (*title == NULL) {
        char* parent = g_path_get_dirname(game_dir);
        *title = g_path_get_basename(parent);
        g_free(parent);
    }
}

// Ends the main loop rather than destroying the window, which the user may have
// closed already.
static gboolean time_is_up(gpointer unused) {
    (void)unused;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: demo-game GAME_DIR\n", stderr);
        return 2;
    }
    char* title = NULL;
    char* version = NULL;
    read_identity(argv[1], &title, &version);
    printf("demo-game: %s %s started\n", title, version != NULL ? version : "");
    fflush(stdout);
    if (!gtk_init_check(&argc, &argv)) {
        fputs("demo-game: no display to open a window on\n", stderr);
        return 1;
    }

    // Night colours, so the game does not look like a dialog of the desktop.
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, "window { background: #1b1830; color: #f3eefc; }", -1, NULL);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    char* heading = g_markup_printf_escaped("<span size='xx-large' weight='bold'>%s</span>", title);
    GtkWidget* name = gtk_label_new(NULL);
    gtk_label_set_markup(GTK_LABEL(name), heading);
    gtk_box_pack_start(GTK_BOX(box), name, FALSE, FALSE, 0);
    char* line = g_strdup_printf("Version %s, a demo game. This window closes by itself.",
                                 version != NULL ? version : "unknown");
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(line), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_timeout_add_seconds(seconds_open(), time_is_up, NULL);
    gtk_widget_show_all(window);
    gtk_main();

    printf("demo-game: %s closed\n", title);
    g_free(heading);
    g_free(line);
    g_free(title);
    g_free(version);
    return 0;
}
