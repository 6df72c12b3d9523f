// Archive names as the archive index keys them: Windows separators become "/",
// then the name is lowered fully (common/unicode_text).

#include "rpa/archive_index.h"

#include <gtest/gtest.h>

namespace vmq {
namespace {

TEST(ArchiveName, SlashedAndLowered) {
    EXPECT_EQ(normalize_archive_name("Images\\Hero.PNG"), "images/hero.png");
    EXPECT_EQ(normalize_archive_name("a\\b/c"), "a/b/c");
    EXPECT_EQ(normalize_archive_name("\u039f\u0394\u039f\u03a3\\A"), "\u03bf\u03b4\u03bf\u03c2/a");
}

} // namespace
} // namespace vmq
