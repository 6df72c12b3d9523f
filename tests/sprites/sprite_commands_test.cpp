// The sprite commands through the command table, as the pages call them: argument
// keys, the JSON of their answers, and the five authoring commands' fixed refusal.

#include "fake_site/fake_site.h"
#include "support/app_harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace vmq {
namespace {

// Drives the sprite commands by name and JSON text through the harness and compares whole answer
// lines, which begin with "ok" or "err". A fake site publishes one manifest for every slug but
// "hidden", and a folder named after the running test holds what the commands keep. The session
// token in the harness state decides whether the site is asked. The fields depend on their order:
// the harness is built from the site's origin and the folder, so both must be declared before it.
class SpriteCommandsTest : public ::testing::Test {
  protected:
    SpriteCommandsTest() {
        fs::remove_all(data_);
        site.route("GET", test::api_path("/sprites"), [](const test::Call& call) {
            if (call.param("slug") == "hidden")
                return test::Reply::json("", 404);
            // The body mixes a non-ASCII letter with quotes that are already escaped, so an answer
            // that skips or repeats a level of escaping cannot match.
            return test::Reply::json(R"({"cast":["Élise"],"say":"\"hi\""})");
        });
    }
    ~SpriteCommandsTest() override { fs::remove_all(data_); }

    fs::path data_ =
        fs::path(VMQ_BINARY_DIR) / "test-work" /
        (std::string("sprite-commands-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::FakeSite site;
    test::AppHarness h{{.site_origin = site.origin(), .data_dir = data_}};
};

TEST_F(SpriteCommandsTest, PublishedManifestAnswersItsTextAsOneJsonString) {
    // The manifest is wrapped as text, not embedded as an object: each quote gains a backslash and
    // each backslash is doubled, so \"hi\" becomes \\\"hi\\\", while É passes through unescaped.
    const std::string published = R"(ok "{\"cast\":[\"Élise\"],\"say\":\"\\\"hi\\\"\"}")";
    // Without a session: nothing kept yet, so null, and the site is not asked.
    EXPECT_EQ(h.answer("sprite_published_get", R"({"slug":"demo","platform":"pc"})"), "ok null");
    EXPECT_TRUE(site.requests().empty());

    h.state().token.value = "token-1";
    EXPECT_EQ(h.answer("sprite_published_get", R"({"slug":"demo","platform":"pc"})"), published);
    EXPECT_EQ(site.requests().back().query(), "slug=demo&platform=pc");
    EXPECT_EQ(h.answer("sprite_published_get", R"({"slug":"hidden","platform":"pc"})"), "ok null");

    // Logged out again: the kept copy answers.
    h.state().token.value.reset();
    EXPECT_EQ(h.answer("sprite_published_get", R"({"slug":"demo","platform":"pc"})"), published);
}

TEST_F(SpriteCommandsTest, LocalManifestAnswersItsTextOrNull) {
    // The fixture removes the folder, and an ofstream does not create missing parents.
    fs::create_directories(data_);
    std::ofstream(data_ / "sprites-demo.json") << R"({"local":true})";
    EXPECT_EQ(h.answer("sprite_manifest_get", R"({"slug":"demo"})"), R"(ok "{\"local\":true}")");
    EXPECT_EQ(h.answer("sprite_manifest_get", R"({"slug":"other"})"), "ok null");
}

TEST_F(SpriteCommandsTest, ArgumentsAndTheUnknownDataFolder) {
    const auto invalid = [](const std::string& key, const std::string& command, const std::string& cause) {
        return "err invalid args `" + key + "` for command `" + command + "`: " + cause;
    };
    EXPECT_EQ(h.answer("sprite_published_get", R"({"slug":"demo"})"),
              invalid("platform", "sprite_published_get",
                      "command sprite_published_get missing required key platform"));
    EXPECT_EQ(h.answer("sprite_manifest_get", R"({"slug":7})"),
              invalid("slug", "sprite_manifest_get", "invalid type: integer `7`, expected a string"));

    // No token is set here either, yet the answer is an error where a known folder gave "ok null":
    // the folder is needed even without a session.
    test::AppHarness no_folder({.site_origin = site.origin()});
    EXPECT_EQ(no_folder.answer("sprite_published_get", R"({"slug":"demo","platform":"pc"})"),
              "err unknown path");
    EXPECT_EQ(no_folder.answer("sprite_manifest_get", R"({"slug":"demo"})"), "err unknown path");
    // The authoring commands refuse whatever the folder.
    for (const auto& [name, args] :
         {std::pair{"sprite_files", R"({"slug":"demo"})"}, std::pair{"sprite_root_get", R"({"slug":"demo"})"},
          std::pair{"sprite_rpy_sources", R"({"slug":"demo"})"},
          std::pair{"sprite_root_set", R"({"slug":"demo","path":"/tmp"})"},
          std::pair{"sprite_manifest_set", R"({"slug":"demo","json":"{}"})"}})
        EXPECT_EQ(no_folder.answer(name, args), "err Not available.") << name;
}

} // namespace
} // namespace vmq
