/*
 * Builds the context from a small hand-made asset table and compares it with the settings compiled
 * into the launcher. Window, identifier, version and update values come from the build, while the
 * policy and script digests must arrive from the table passed in.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

namespace vmq {
namespace {

TEST(AppContext, DescribesTheOneWindowAndTheCompiledInSettings) {
    AssetTable assets;
    assets.script_digests = {"'sha256-x'"};
    assets.content_policy = "script-src 'self'";
    // The table is moved from here, so the later checks read it back through context.
    const AppContext context = build_app_context(std::move(assets));

    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig& main = context.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Velmora Launcher");
    EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1380, 880));
    EXPECT_EQ(std::make_pair(main.min_width, main.min_height), std::make_pair(1080, 720));
    EXPECT_TRUE(main.center && main.resizable && main.maximizable && main.minimizable && main.closable);

    EXPECT_EQ(context.identifier, "com.quenwick.launcher");
    EXPECT_EQ(context.package.version.text(), "0.8.17");
    EXPECT_EQ(context.deep_link_schemes, std::vector<std::string>{"velmora"});
    EXPECT_EQ(context.update_endpoints, std::vector<std::string>{std::string(VMQ_SITE_ORIGIN) +
                                                                 "/wp-json/vmq-launcher/v1/launcher/latest"});
    EXPECT_EQ(context.update_pubkey, VMQ_UPDATE_PUBKEY);

    ASSERT_EQ(context.plugins.size(), 2u);
    EXPECT_EQ(context.plugins[0].first, "deep-link");
    // Compared as raw JSON text, so key order and spacing count too.
    EXPECT_EQ(context.plugins[0].second, R"({"desktop":{"schemes":["velmora"]}})");
    EXPECT_EQ(context.plugins[1].first, "updater");
    // Only the opening is compared, which fixes "endpoints" as the first key.
    EXPECT_TRUE(context.plugins[1].second.starts_with(R"({"endpoints":[")"));

    // Equals the content_policy set on the table above.
    EXPECT_EQ(context.csp, "script-src 'self'");
    EXPECT_EQ(context.assets.script_digests, std::vector<std::string>{"'sha256-x'"});
}

} // namespace
} // namespace vmq
