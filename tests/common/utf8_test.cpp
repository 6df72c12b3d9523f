/*
 * Runs one table of byte strings through both is_valid_utf8 and sanitize_utf8, so the strict check
 * and the repair are held to the same idea of what is ill-formed. Valid rows must come back
 * unchanged.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

// Each row: bytes, whether they are strict UTF-8, and what the sanitiser makes of them.
struct Row {
    const char* what;
    std::string bytes;
    bool valid;
    std::string sanitized;
};

// Must stay above rows, which joins copies of it while being built: globals in one file are
// initialised in order of definition.
const std::string replacement = "\xEF\xBF\xBD";

// E2 82 is a good start cut short, so both bytes become one replacement; ED can't be followed by
// A0, so ED A0 80 becomes three.
const Row rows[] = {
    {"ascii longer than a word", "plain ascii text, 32 bytes long!", true,
     "plain ascii text, 32 bytes long!"},
    {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE", true,
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, replacement + replacement + replacement + replacement},
    {"overlong slash", "\xC0\xAF", false, replacement + replacement},
    {"overlong three bytes", "\xE0\x80\xAF", false, replacement + replacement + replacement},
    {"surrogate", "a\xED\xA0\x80z", false, "a" + replacement + replacement + replacement + "z"},
    {"cut at the end", "ab\xE2\x82", false, "ab" + replacement},
    {"cut before ascii", "\xF0\x9F\x8Ex", false, replacement + "x"},
    {"lone continuation", "\x80", false, replacement},
    {"invalid after eight ascii bytes", "12345678\xFF", false, "12345678" + replacement},
};

TEST(Utf8, ValidatesStrictlyAndReplacesEachMaximalInvalidPart) {
    for (const Row& row : rows) {
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid) << row.what;
        EXPECT_EQ(sanitize_utf8(row.bytes), row.sanitized) << row.what;
    }
}

} // namespace
} // namespace vmq
