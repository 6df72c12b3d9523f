// The launcher's URL scheme as the desktop sees it: every start registers a
// .desktop entry with the launcher's icon, and `gio open` of a link reaches the
// running launcher wherever the executable lives, or the log says why it cannot.

#include "desktop/linux/shell/deep_link.h"
#include "launcher_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <string>

namespace vmq::test {
namespace {

namespace fs = std::filesystem;

// A copy of the launcher in `folder`.
fs::path copy_launcher_to(const fs::path& folder) {
    const fs::path program = folder / "velmora-launcher";
    fs::create_directories(folder);
    fs::copy_file(VMQ_LAUNCHER, program);
    return program;
}

class Links : public LauncherRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(Links, GioOpenReachesTheRunningLauncher) {
    const fs::path program = copy_launcher_to(home_ / "bin" / GetParam());
    const pid_t first = start({"--self-check=mode=deep-link"}, "first", program);
    ASSERT_TRUE(wait_for_report("first", "listening")) << read_file(err_path("first"));

    EXPECT_EQ(run_tool({"gio", "open", "velmora://pair?code=ABCD"}, "open"), 0)
        << read_file(err_path("open"));
    ASSERT_EQ(wait_exit(first), 0) << read_file(err_path("first"));
    EXPECT_EQ(report("first", "done"), (nlohmann::json{{"count", 1}, {"args", {0}}}))
        << read_file(home_ / "data/applications/com.quenwick.launcher.desktop");
}

INSTANTIATE_TEST_SUITE_P(Window, Links,
                         ::testing::Values("plain", "with space", "q\"uote", "o'neil", "100%",
                                           "50% off \"today\" at o'neil's $HOME `x` \\ #1"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return "path" + std::to_string(row.index);
                         });

// No Exec line reaches a program whose path holds "%" and "=": nothing is
// registered, and the log says so.
TEST_F(LauncherRun, UnreachablePathIsLoggedInsteadOfRegistered) {
    const fs::path program = copy_launcher_to(home_ / "bin" / "50%=off");
    ASSERT_EQ(wait_exit(start({"--self-check=mode=storage&value=x"}, "run", program)), 0)
        << read_file(err_path("run"));
    EXPECT_NE(read_file(err_path("run"))
                  .find("velmora-launcher: the link scheme is not registered. No desktop entry can start " +
                        program.string() + ": its path holds both \"%\" and \"=\"\n"),
              std::string::npos)
        << read_file(err_path("run"));
    EXPECT_FALSE(fs::exists(home_ / "data/applications/com.quenwick.launcher.desktop"));
}

// The entry is valid, names the launcher's icon, and the user's icon theme has it.
TEST_F(LauncherRun, EntryNamesTheIconInstalledInTheUsersTheme) {
    ASSERT_EQ(run({"--self-check=mode=storage&value=x"}, "run"), 0) << read_file(err_path("run"));
    const fs::path entry = home_ / "data/applications/com.quenwick.launcher.desktop";
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("\nExec=" + webview::desktop_exec_line(VMQ_LAUNCHER).value() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/velmora;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=com.quenwick.launcher\n"), std::string::npos) << text;
    EXPECT_EQ(run_tool({"desktop-file-validate", entry.string()}, "validate"), 0)
        << read_file(out_path("validate"));
    EXPECT_NE(read_file(home_ / "config/mimeapps.list")
                  .find("x-scheme-handler/velmora=com.quenwick.launcher.desktop"),
              std::string::npos);

    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkIconTheme* theme = gtk_icon_theme_new();
    const std::string icons = (home_ / "data/icons").string();
    const gchar* path[] = {icons.c_str(), "/usr/share/icons"};
    gtk_icon_theme_set_search_path(theme, path, 2);
    gtk_icon_theme_set_custom_theme(theme, "hicolor");
    GError* error = nullptr;
    GdkPixbuf* icon =
        gtk_icon_theme_load_icon(theme, "com.quenwick.launcher", 48, GTK_ICON_LOOKUP_FORCE_SIZE, &error);
    ASSERT_NE(icon, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 48);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
    g_object_unref(theme);
}

} // namespace
} // namespace vmq::test
