/*
 * Checks that a flat JSON object of strings becomes a TextMap and that other input is refused with
 * an exact message and position.
 */
#include "records/text_map.h"

#include <gtest/gtest.h>
#include <string_view>

namespace vmq {
namespace {

TEST(TextMap, ReadsObjectOfTexts) {
    // Whitespace around the object is allowed, and a repeated key keeps its later value, so "a"
    // ends up as "/y".
    Result<TextMap> m = text_map_from_json(" {\"a\":\"/x\",\"b\":\"\",\"a\":\"/y\"}\r\n\t");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(*m, (TextMap{{"a", "/y"}, {"b", ""}}));
    EXPECT_EQ(text_map_from_json("{}").value(), TextMap{});
}

TEST(TextMap, RefusesAnythingElse) {
    // Column 0 means that nothing has been consumed: the [ is looked at but not taken before it is
    // refused.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
        {R"({"a":1})", "invalid type: integer `1`, expected a string at line 1 column 6"},
        {R"({"a":null})", "invalid type: null, expected a string at line 1 column 9"},
        {R"({"a":"b"} x)", "trailing characters at line 1 column 11"},
        {R"({"a":"b")", "EOF while parsing an object at line 1 column 8"},
    };
    for (const auto& [input, expected] : rows) {
        Result<TextMap> m = text_map_from_json(input);
        // error() is read only after the failure is certain. It gives the bare message, without
        // the "error: " prefix.
        ASSERT_FALSE(m.ok()) << input;
        EXPECT_EQ(m.error(), expected) << input;
    }
}

} // namespace
} // namespace vmq
