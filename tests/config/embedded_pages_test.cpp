// The table generated from this build's pages: every file decodes, the start page
// and the main module are there, each script has its digest in key order, and the
// pages' content-security policy comes with them.
#include "config/asset_table.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

TEST(EmbeddedPages, HoldTheStartPageAndItsMainModule) {
    const AssetTable table = embedded_asset_table();
    auto page = serve_embedded_page(table, "/");
    ASSERT_TRUE(page.ok());
    const std::string html(page->body.begin(), page->body.end());
    EXPECT_NE(html.find("<title>Velmora Launcher</title>"), std::string::npos);
    EXPECT_NE(html.find("background: #14121d"), std::string::npos);

    const auto start = html.find("src=\"/assets/index-");
    ASSERT_NE(start, std::string::npos) << html;
    const auto end = html.find('"', start + 5);
    const std::string main_module = html.substr(start + 5, end - start - 5);
    auto script = serve_embedded_page(table, main_module);
    ASSERT_TRUE(script.ok());
    EXPECT_EQ(script->content_type, "text/javascript");
}

TEST(EmbeddedPages, EveryFileDecodesAndEveryScriptHasADigest) {
    const AssetTable table = embedded_asset_table();
    ASSERT_TRUE(std::is_sorted(table.files.begin(), table.files.end(),
                               [](const AssetFile& a, const AssetFile& b) { return a.key < b.key; }));
    std::size_t scripts = 0;
    for (const AssetFile& file : table.files) {
        EXPECT_TRUE(get_asset(table, file.key)) << file.key;
        scripts += file.key.ends_with(".js") ? 1 : 0;
    }
    ASSERT_EQ(table.script_digests.size(), scripts);
    for (const std::string& digest : table.script_digests) {
        EXPECT_EQ(digest.size(), 53u) << digest;
        EXPECT_TRUE(digest.starts_with("'sha256-") && digest.ends_with("='")) << digest;
    }
    EXPECT_TRUE(table.page_digests.empty());
}

// The policy the pages were built under: their own script files only, and the start
// page's one inline style by its hash.
TEST(EmbeddedPages, CarryTheirContentSecurityPolicy) {
    const std::string& policy = embedded_asset_table().content_policy;
    EXPECT_TRUE(policy.starts_with("default-src 'none'; script-src 'self'; style-src 'self' 'sha256-"))
        << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-src 'none'"), std::string::npos) << policy;
}

} // namespace
} // namespace vmq
