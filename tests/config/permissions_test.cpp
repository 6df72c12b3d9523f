/*
 * Pins down what the permission table grants: which shell operations a caller may run and which
 * URLs the opener accepts. The two tests that consult grants build a fresh table, so they share
 * nothing but the constant list of URLs.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

// The shell operations the pages use are granted to "main"; everything else the
// shell could do for a page is refused with the one text.
TEST(Permissions, GrantsOnlyThePagesOperationsToMain) {
    const GrantTable grants = build_grant_table();
    for (const char* granted :
         {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
          "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
        EXPECT_TRUE(check_operation(grants, "main", granted).ok()) << granted;
        EXPECT_FALSE(check_operation(grants, "other", granted).ok()) << granted;
    }
    // The last two entries are near misses: a bare "plugin:" and a granted name with a trailing
    // space. Both must be refused, so neither a prefix nor trimmed text may count as a match.
    for (const char* refused :
         {"plugin:window|set_title", "plugin:window|close", "plugin:window|set_size",
          "plugin:webview|create_webview", "plugin:dialog|message", "plugin:dialog|save",
          "plugin:updater|check", "plugin:deep-link|register", "plugin:opener|open_path", "plugin:event|emit",
          "plugin:", "plugin:app|version "}) {
        auto checked = check_operation(grants, "main", refused);
        // This stops the test on a granted operation, since the next line reads an error that only
        // a refusal holds.
        ASSERT_FALSE(checked.ok()) << refused;
        EXPECT_EQ(checked.error(), "Command " + std::string(refused) + " not allowed by ACL");
    }
}

TEST(Permissions, OwnCommandsAreNotShellOperations) {
    EXPECT_FALSE(is_shell_operation("os_platform"));
    EXPECT_FALSE(is_shell_operation("check_update"));
    // Being a shell operation says nothing about being granted: this one is refused in the test
    // above.
    EXPECT_TRUE(is_shell_operation("plugin:window|close"));
}

struct UrlCase {
    const char* url;
    bool allowed;
};

const UrlCase url_cases[] = {
    {"https://velmora.example/upgrade", true},
    {"http://127.0.0.1:8080/?vmq_pair=AB12", true},
    {"mailto:support@example.com", true},
    {"tel:+15551234", true},
    {"file:///etc/passwd", false},
    {"/home/user/game", false},
    {"", false},
    {"javascript:alert(1)", false},
    {"ftp://example.com/", false},
    {"httpx://example.com/", false},
    {" https://example.com/", false},
    {"app://localhost/index.html", false},
};

TEST(Permissions, OpenerScopeAllowsWebMailAndTelephoneOnly) {
    const GrantTable grants = build_grant_table();
    for (const UrlCase& c : url_cases)
        EXPECT_EQ(opener_allows(grants, c.url), c.allowed) << c.url;
}

} // namespace
} // namespace vmq
