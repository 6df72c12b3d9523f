#include "core/game_slug.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Any slug of the site is a game's name; only one that is a single plain folder
// name may become the folder of an install.
TEST(GameSlug, FolderNameSlugs) {
    struct Row {
        std::string slug;
        bool names_folder;
    };
    const Row rows[] = {
        {"moonlit-sonata", true},
        {"Quiet_Harbor", true},
        {"moonlit.letters", true},
        {"...", true},
        {"a b", true},
        {"caf\xC3\xA9", true},
        {std::string(255, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string(256, 'x'), false},
        {repeated("\xC3\xA9", 127), true},  // 254 bytes
        {repeated("\xC3\xA9", 128), false}, // 128 characters, but 256 bytes
        {std::string("a\0b", 3), false},
        {"a\n", false},
        {"a\x7F", false},
        {"a\xC2\x85", false}, // U+0085, a C1 control
        {"a\xC2\xA0", true},  // U+00A0, no control
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_folder_name_slug(row.slug), row.names_folder) << row.slug;
        const Result<void> checked = check_folder_name_slug(row.slug);
        EXPECT_EQ(checked.ok() ? std::string() : checked.error(),
                  row.names_folder ? std::string() : std::string(unsafe_folder_slug_text))
            << row.slug;
    }
}

} // namespace
} // namespace vmq
