// Texts that break their key's rule stop a call at decoding, before its body
// reads, writes or asks anything: a slug that is not a game slug, a NUL or other
// control character in a name (a folder, a platform, a list of folders, an item),
// and a control character other than a line break in a free text.

#include "support/app_harness.h"
#include "support/test_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;

std::string refused(const std::string& key, const std::string& command, const std::string& cause) {
    return "err invalid args `" + key + "` for command `" + command + "`: " + cause;
}

std::string control(const std::string& name) {
    return "the text holds the control character " + name + ", which this argument may not hold";
}

const std::string bad_slug = "a game's slug may hold only the letters a-z, the digits 0-9 and \"-\"";

TEST(ArgumentRules, RefusedAtDecodingBeforeTheBodyActs) {
    test::TempDir dir("vmq-argument-rules");
    const fs::path docs = dir.path() / "Documents";
    test::write_file(docs / "pc" / "letter.txt", "keep me");
    test::HarnessSettings settings;
    settings.data_dir = dir.path() / "data";
    test::AppHarness h(settings);

    struct Row {
        const char* command;
        std::string args;
        std::string answer;
    };
    const Row rows[] = {
        // The slug rule, for every command that takes a slug.
        {"sprite_manifest_get", R"({"slug":"Moonlit"})", refused("slug", "sprite_manifest_get", bad_slug)},
        {"sprite_manifest_get", R"({"slug":"../../x"})", refused("slug", "sprite_manifest_get", bad_slug)},
        {"sprite_manifest_get", R"({"slug":""})", refused("slug", "sprite_manifest_get", bad_slug)},
        {"get_reviews", R"({"slug":"moonlit\u0000x"})", refused("slug", "get_reviews", bad_slug)},
        {"install_game", R"({"slug":"moon lit","platform":"pc","installDir":"/x"})",
         refused("slug", "install_game", bad_slug)},
        {"sprite_manifest_get", R"({"slug":"moonlit-sonata-2"})", "ok null"},
        // NUL and other control characters in names.
        {"discard_partial", R"({"installDir":")" + docs.string() + R"(\u0000/pc"})",
         refused("installDir", "discard_partial", control("U+0000"))},
        {"scan_installs", R"({"root":")" + docs.string() + R"(\u0001"})",
         refused("root", "scan_installs", control("U+0001"))},
        {"launch_targets", R"({"slug":"moonlit","platform":"pc\u0000"})",
         refused("platform", "launch_targets", control("U+0000"))},
        {"saves_action", R"({"slug":"moonlit","platform":"pc","action":"roots","roots":["/a","/b\n"]})",
         refused("roots", "saves_action", control("U+000A"))},
        {"saves_action", R"({"slug":"moonlit","platform":"pc","action":"delete","backupId":"x\u007f"})",
         refused("backupId", "saves_action", control("U+007F"))},
        {"installed_apks", R"({"items":[{"slug":"a","package":"p\u0000","version":"1","currentVersionName":"1"}]})",
         refused("items", "installed_apks", control("U+0000"))},
        // A free text may break lines, and nothing else.
        {"submit_review",
         R"({"slug":"moonlit","version":"1.0","rating":4,"text":"one\r\ntwo\tthree","perspective":"p"})",
         "err not logged in"},
        {"submit_review", R"({"slug":"moonlit","version":"1.0","rating":4,"text":"cut\u0000here","perspective":"p"})",
         refused("text", "submit_review", control("U+0000"))},
    };
    for (const Row& row : rows)
        EXPECT_EQ(h.answer(row.command, row.args), row.answer) << row.command << ' ' << row.args;
    EXPECT_EQ(test::read_file(docs / "pc" / "letter.txt"), "keep me");
}

} // namespace
} // namespace vmq
