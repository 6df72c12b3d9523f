#include "desktop/linux/shell/deep_link.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmq::webview {
namespace {

struct ExecCase {
    const char* path;
    const char* exec;
};

// Plain paths stay bare; a reserved character quotes the whole argument, and the
// string-value escaping doubles every backslash after the quoting added its own.
const ExecCase exec_cases[] = {
    {"/opt/velmora/velmora-launcher", "/opt/velmora/velmora-launcher"},
    {"/home/a b/launcher", "\"/home/a b/launcher\""},
    {"/home/o'neil/launcher", "\"/home/o'neil/launcher\""},
    {"/tmp/q\"uote", "\"/tmp/q\\\\\"uote\""},
    {"/tmp/$HOME", "\"/tmp/\\\\$HOME\""},
    {"/tmp/back`tick", "\"/tmp/back\\\\`tick\""},
    {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
    {"/tmp/100%", "/tmp/100%%"},
    {"/tmp/50% off", "\"/tmp/50%% off\""},
    {"/tmp/semi;colon", "\"/tmp/semi;colon\""},
    {"/tmp/new\nline", "\"/tmp/new\\nline\""},
};

TEST(DesktopExecArgument, QuotesAndEscapesByTheDesktopEntryRules) {
    for (const ExecCase& c : exec_cases)
        EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
}

// What a desktop does with the Exec line: unescape the string value, expand %%,
// split by shell-like quoting. The program path must come back unchanged.
TEST(DesktopExecArgument, RoundTripsThroughTheDesktopsParsing) {
    for (const ExecCase& c : exec_cases) {
        const std::string file = "[Desktop Entry]\nExec=" + desktop_exec_argument(c.path) + " %u\n";
        GKeyFile* keys = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(keys, file.c_str(), file.size(), G_KEY_FILE_NONE, nullptr));
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        std::string expanded;
        for (const char* p = exec; *p != '\0'; ++p) {
            expanded.push_back(*p);
            if (p[0] == '%' && p[1] == '%')
                ++p;
        }
        gint argc = 0;
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) << c.path;
        ASSERT_EQ(argc, 2) << c.path;
        EXPECT_EQ(std::string(argv[0]), c.path);
        g_strfreev(argv);
        g_free(exec);
        g_key_file_unref(keys);
    }
}

struct ExecLineCase {
    const char* path;
    const char* line; // nullptr: no Exec line reaches the program
};

// Desktops look for the program before expanding "%%": such a path goes through env,
// which would take a first argument holding "=" for a variable.
const ExecLineCase exec_line_cases[] = {
    {"/opt/velmora/velmora-launcher", "/opt/velmora/velmora-launcher %u"},
    {"/opt/a=b/velmora-launcher", "/opt/a=b/velmora-launcher %u"},
    {"/home/a b/launcher", "\"/home/a b/launcher\" %u"},
    {"/tmp/100%/launcher", "/usr/bin/env /tmp/100%%/launcher %u"},
    {"/tmp/50% off/launcher", "/usr/bin/env \"/tmp/50%% off/launcher\" %u"},
    {"/tmp/50%=off/launcher", nullptr},
    {"/tmp/bad\xff/launcher", nullptr},
};

TEST(DesktopExecLine, StartsTheProgramOrSaysWhyNot) {
    for (const ExecLineCase& c : exec_line_cases) {
        const auto line = desktop_exec_line(c.path);
        EXPECT_EQ(line.ok(), c.line != nullptr) << c.path;
        if (line.ok() && c.line != nullptr) {
            EXPECT_EQ(*line, c.line) << c.path;
        }
    }
    EXPECT_EQ(desktop_exec_line("/tmp/50%=off/launcher").error(), "its path holds both \"%\" and \"=\"");
    EXPECT_EQ(desktop_exec_line("/tmp/bad\xff/launcher").error(), "its path is not UTF-8");
}

struct LinkCase {
    std::vector<std::string> args;
    bool raises;
};

// Only one argument after the program's path, parsing as a URL of the scheme.
const LinkCase link_cases[] = {
    {{"launcher", "velmora://pair"}, true},
    {{"launcher", "VELMORA://pair?code=1"}, true},
    {{"launcher", "velmora:x"}, true},
    {{"launcher"}, false},
    {{"launcher", "velmora://pair", "velmora://again"}, false},
    {{"launcher", "https://example.com/"}, false},
    {{"launcher", "velmora"}, false},
    {{"launcher", "--self-check"}, false},
    {{"launcher", ""}, false},
    {{}, false},
};

TEST(DeepLinkUrls, RaisesOnlyForOneLinkOfTheScheme) {
    for (const LinkCase& c : link_cases) {
        const auto urls = deep_link_urls(c.args, {"velmora"});
        EXPECT_EQ(!urls.empty(), c.raises) << (c.args.size() > 1 ? c.args[1] : "(no argument)");
        if (!urls.empty()) {
            EXPECT_EQ(urls, std::vector<std::string>{c.args[1]});
        }
    }
}

} // namespace
} // namespace vmq::webview
