// The text an answer travels in to the page: tagged JSON that WebKit takes whole as
// UTF-8 and the bridge script parses back into {ok} or {err}.
#include "desktop/linux/shell/reply.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq::webview {
namespace {

TEST(AnswerText, CarriesValuesAndErrorsAsValidJsonText) {
    const struct {
        const char* name;
        Result<std::string> result;
        std::string text;
    } cases[] = {
        {"value", std::string(R"({"a":[1,"b"]})"), R"(vmq-answer:{"ok":{"a":[1,"b"]}})"},
        {"null", std::string("null"), R"(vmq-answer:{"ok":null})"},
        {"not JSON", std::string("{oops"), R"(vmq-answer:{"err":"invalid JSON answer: {oops"})"},
        {"error", Result<std::string>(fail("Command x not found")),
         R"(vmq-answer:{"err":"Command x not found"})"},
        // A NUL would end the C string WebKit reads: escaped, the text passes whole.
        {"error with NUL", Result<std::string>(fail(std::string("a\0b", 3))),
         R"(vmq-answer:{"err":"a\u0000b"})"},
        // WebKit drops a text that is not UTF-8 altogether.
        {"error not UTF-8", Result<std::string>(fail("bad \xff byte")),
         "vmq-answer:{\"err\":\"bad \xef\xbf\xbd byte\"}"},
        {"value not UTF-8", std::string("\"\xc3\""),
         "vmq-answer:{\"err\":\"invalid JSON answer: \\\"\xef\xbf\xbd\\\"\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_text(c.result), c.text);
    }
}

} // namespace
} // namespace vmq::webview
