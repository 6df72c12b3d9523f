/*
 * Builds a desktop entry for the launcher, installs it as handler of its URL schemes and picks the
 * link out of a command line. register_url_schemes gets the Exec value from desktop_exec_line,
 * tests the finished entry in memory, and only then writes the icon and the entry and sets the
 * defaults. A failing step returns its error at once and leaves what earlier steps wrote in place.
 * deep_link_urls works apart from this and keeps no state.
 */
#include "desktop/linux/shell/deep_link.h"

#include "common/utf8.h"

#include <algorithm>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace vmq::webview {

namespace {

constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string escape_string_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// GLib writes a temporary file and renames it over the target, so a reader finds the old content
// or the new, not a part.
Result<void> write_file_atomically(const std::string& path, const std::string& content) {
    GError* error = nullptr;
    if (g_file_set_contents(path.c_str(), content.c_str(), static_cast<gssize>(content.size()), &error))
        return ok();
    const std::string text = error->message;
    g_error_free(error);
    return fail(text);
}

// A folder that already exists counts as success; 0700 applies to folders created here.
Result<void> make_folder(const std::string& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return fail("Cannot create " + folder);
    return ok();
}

// Reads the entry as a desktop does, which also checks that its program exists.
bool desktop_would_start(const std::string& entry) {
    GKeyFile* keys = g_key_file_new();
    GDesktopAppInfo* info = nullptr;
    // If the text does not parse, info stays null and the entry counts as one that would not
    // start.
    if (g_key_file_load_from_data(keys, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr))
        info = g_desktop_app_info_new_from_keyfile(keys);
    g_key_file_unref(keys);
    if (info == nullptr)
        return false;
    g_object_unref(info);
    return true;
}

} // namespace

// The string escaping comes last because a desktop undoes it first, before it looks at quotes and
// percent signs. For /opt/a b$c% the quoting gives "/opt/a b\$c%", the doubling "/opt/a b\$c%%"
// and the escaping "/opt/a b\\$c%%".
std::string desktop_exec_argument(std::string_view path) {
    std::string argument;
    if (path.find_first_of(reserved) == std::string_view::npos) {
        argument = path;
    } else {
        argument = "\"";
        for (const char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument.push_back('\\');
            argument.push_back(c);
        }
        argument += "\"";
    }
    std::string with_percent;
    for (const char c : argument) {
        with_percent.push_back(c);
        if (c == '%')
            with_percent.push_back('%');
    }
    return escape_string_value(with_percent);
}

Result<std::string> desktop_exec_line(std::string_view path) {
    if (!is_valid_utf8(path))
        return fail("its path is not UTF-8");
    // A path with "=" but no "%" is fine here, since env is not involved. The %u stays outside the
    // escaped argument, or its percent sign would be doubled and no link passed.
    if (path.find('%') == std::string_view::npos)
        return desktop_exec_argument(path) + " %u";
    if (path.find('=') != std::string_view::npos)
        return fail("its path holds both \"%\" and \"=\"");
    // For example, /opt/100%/app becomes /usr/bin/env /opt/100%%/app %u.
    return "/usr/bin/env " + desktop_exec_argument(path) + " %u";
}

Result<void> register_url_schemes(const SchemeRegistration& registration) {
    auto exec = desktop_exec_line(registration.executable);
    if (!exec.ok())
        return fail("No desktop entry can start " + registration.executable + ": " + exec.error());
    std::string mime_types;
    // Each scheme ends with a semicolon, the last one too: schemes a and b give
    // "x-scheme-handler/a;x-scheme-handler/b;".
    for (const std::string& scheme : registration.schemes)
        mime_types += "x-scheme-handler/" + scheme + ";";
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=" + escape_string_value(registration.name) +
        "\nIcon=" + registration.identifier + "\nExec=" + *exec +
        "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime_types + "\n";
    // Tested before the first folder is made, so a refused entry leaves nothing on disk.
    if (!desktop_would_start(entry))
        return fail("No desktop entry can start " + registration.executable + ": desktops refuse " + *exec);

    const std::string data = g_get_user_data_dir();
    const std::string icons = data + "/icons/hicolor/scalable/apps";
    if (auto made = make_folder(icons); !made.ok())
        return made;
    if (auto written =
            write_file_atomically(icons + "/" + registration.identifier + ".svg", registration.icon_svg);
        !written.ok())
        return written;
    const std::string folder = data + "/applications";
    if (auto made = make_folder(folder); !made.ok())
        return made;
    const std::string file = folder + "/" + registration.identifier + ".desktop";
    if (auto written = write_file_atomically(file, entry); !written.ok())
        return written;

    // Loaded from the written file, not from the text in memory, so that the application made
    // default has a desktop file to be named by.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (info == nullptr)
        return fail("Cannot read " + file);
    for (const std::string& scheme : registration.schemes) {
        GError* error = nullptr;
        const std::string type = "x-scheme-handler/" + scheme;
        // The first failure ends the loop, and schemes handled before it keep their new default.
        // The message is copied before the error that owns it is freed.
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error)) {
            const std::string text = error->message;
            g_error_free(error);
            g_object_unref(info);
            return fail(text);
        }
    }
    g_object_unref(info);
    return ok();
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes) {
    // args[0] is the program's path, so a size of 2 means exactly one argument; two links at once
    // give an empty result.
    if (args.size() != 2)
        return {};
    GUri* uri = g_uri_parse(args[1].c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return {};
    // Copied because the text belongs to uri, which is released next. GLib returns the scheme in
    // lower case, so the entries of schemes must be in lower case to match.
    const std::string scheme = g_uri_get_scheme(uri);
    g_uri_unref(uri);
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end())
        return {};
    // The link is returned as it was typed, not rebuilt from its parsed parts.
    return {args[1]};
}

} // namespace vmq::webview
