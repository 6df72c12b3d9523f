// Texts that break their key's rule stop a call at decoding, before its body
// reads, writes or asks anything: a control character (C0, DEL or C1) in a name (a
// slug, a folder, a platform, a list of folders, an item). A slug is otherwise any
// text, and free texts (a review, a document) pass as given.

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
        // A slug is any text without control characters; the body gets it as it is.
        {"sprite_manifest_get", R"({"slug":"Moonlit"})", "ok null"},
        {"sprite_manifest_get", R"({"slug":"../../x"})", "ok null"},
        {"sprite_manifest_get", R"({"slug":""})", "ok null"},
        {"get_reviews", R"({"slug":"moonlit_letters"})", "err not logged in"},
        {"get_reviews", R"({"slug":"Quiet.Harbor/2"})", "err not logged in"},
        {"launch_game", R"({"slug":"Quiet_Harbor","platform":"pc"})", "err game is not installed"},
        {"get_reviews", R"({"slug":"moonlit\u0000x"})", refused("slug", "get_reviews", control("U+0000"))},
        {"sprite_manifest_get", R"({"slug":"moon\u009blit"})",
         refused("slug", "sprite_manifest_get", control("U+009B"))},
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
        {"installed_apks",
         R"({"items":[{"slug":"a","package":"p\u0000","version":"1","currentVersionName":"1"}]})",
         refused("items", "installed_apks", control("U+0000"))},
        {"retag_version", R"({"slug":"moonlit","platform":"pc","version":"1.0\u0085"})",
         refused("version", "retag_version", control("U+0085"))},
        // Free texts pass as given, whatever they hold.
        {"submit_review",
         R"({"slug":"moonlit","version":"1.0","rating":4,"text":"one\r\ntwo\tthree\u000bfour\u000cfive","perspective":"p"})",
         "err not logged in"},
        {"submit_review",
         R"({"slug":"moonlit","version":"1.0","rating":4,"text":"cut\u0000here\u0085","perspective":"p\u000b"})",
         "err not logged in"},
        {"sprite_manifest_set", R"({"slug":"moonlit","json":"{\"a\":\"\u000c\u0000\"}"})",
         "err Not available."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(h.answer(row.command, row.args), row.answer) << row.command << ' ' << row.args;
    EXPECT_EQ(test::read_file(docs / "pc" / "letter.txt"), "keep me");
}

} // namespace
} // namespace vmq
