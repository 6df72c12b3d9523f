// The token level read through the generic value: syntax, numbers, texts,
// nesting and the positions of every message.

#include "json/codec.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq::json {
namespace {

using testing::outcome;

// One text and the single result expected from it. check reads the input as a generic value and
// compares what outcome makes of it, so a row tests the reader and the writer together: a number's
// kind or an escape is visible only in how it is written back.
struct Row {
    std::string input;
    std::string expected; // the value written back, or "error: ..."
};

void check(const Row& row) {
    // The whole message is compared, position included. The input is added to a failure because
    // the loops would otherwise not show which row failed.
    EXPECT_EQ(outcome(read_json<Value>(row.input)), row.expected) << "input: " << row.input;
}

// The document: whitespace set, a single value, positions at the end.
TEST(Reader, Document) {
    const Row rows[] = {
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"   ", "error: EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
        {"1\nx", "error: trailing characters at line 2 column 1"},
        {" \t\r\n1 \t\r\n", "1"},
        {"\f1", "error: expected value at line 1 column 1"},
        {"1 2", "error: trailing characters at line 1 column 3"},
        {"/* */1", "error: expected value at line 1 column 1"},
        {"[1,\n  2,\r\n  x]", "error: expected value at line 3 column 3"},
        {"\n\n", "error: EOF while parsing a value at line 2 column 1"},
    };
    for (const Row& row : rows)
        check(row);
}

// Arrays and objects: separators, ends of document and the order of keys.
TEST(Reader, Structure) {
    // The message at the end of input depends on what could come next. After "[1" a comma or
    // bracket is due, so the list is named; after "[1," an element is due, so a value is named.
    // The same holds in an object after a comma, although a key is due there. A trailing comma is
    // reported at the closing bracket, not at the comma: column 4 in "[1,]".
    const Row rows[] = {
        {"[", "error: EOF while parsing a list at line 1 column 1"},
        {"[1", "error: EOF while parsing a list at line 1 column 2"},
        {"[1,", "error: EOF while parsing a value at line 1 column 3"},
        {"[1,]", "error: trailing comma at line 1 column 4"},
        {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
        {"[,1]", "error: expected value at line 1 column 2"},
        {"{", "error: EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "error: EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "error: EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "error: EOF while parsing a value at line 1 column 7"},
        {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
        {"{1:2}", "error: key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "error: key must be a string at line 1 column 8"},
        {"]", "error: expected value at line 1 column 1"},
        {"[] ]", "error: trailing characters at line 1 column 4"},
        {"[[],{},[{}]]", "[[],{},[{}]]"},
        // Keys in ascending byte order, a prefix first; the later of two repeats wins.
        {"{\"b\":1,\"a\":2,\"ab\":3,\"B\":4,\"\xC3\xA9\":5,\"z\":6}",
         "{\"B\":4,\"a\":2,\"ab\":3,\"b\":1,\"z\":6,\"\xC3\xA9\":5}"},
        {"{\"a\":1,\"a\":[2]}", "{\"a\":[2]}"},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(Reader, Literals) {
    // A word cut short by the end of input differs from a wrong letter: "tru" reports the end at
    // column 3, "trux" reports the x at column 4. Nothing checks what follows a complete word, so
    // "truefalse" reads true and then finds trailing characters at column 5.
    const Row rows[] = {
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"tru", "error: EOF while parsing a value at line 1 column 3"},
        {"trux", "error: expected ident at line 1 column 4"},
        {"nul", "error: EOF while parsing a value at line 1 column 3"},
        {"nil", "error: expected ident at line 1 column 2"},
        {"True", "error: expected value at line 1 column 1"},
        {"truefalse", "error: trailing characters at line 1 column 5"},
    };
    for (const Row& row : rows)
        check(row);
}

// Number grammar and kinds; the kind shows in how the value is written back.
TEST(Reader, Numbers) {
    // An integer that fits 64 bits stays an integer; one step outside, it becomes floating point
    // and is written with an exponent. Overflow is an error, while underflow gives a signed zero.
    // Exponents too long for any integer type must follow the same two rules and not wrap around.
    // Long digit runs still combine with their exponent: 1 followed by 29 zeros with e-10 is
    // 1e+19. A leading zero ends the integer part, so "0x10" reads 0 and reports the x at column
    // 2.
    const Row rows[] = {
        {"0", "0"},
        {"-0", "-0.0"},
        {"-0.0", "-0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1.0", "1.0"},
        {"1e3", "1000.0"},
        {"1E+3", "1000.0"},
        {"25e-1", "2.5"},
        {"1e308", "1e+308"},
        {"1e309", "error: number out of range at line 1 column 5"},
        {"-1e309", "error: number out of range at line 1 column 6"},
        {"[1e999999999999999999999]", "error: number out of range at line 1 column 24"},
        // Too small to represent: zero, with its sign.
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"0.000000000000000000000000000000000000000000000000001e-300", "0.0"},
        {"1e-99999999999999999999", "0.0"},
        {"100000000000000000000000000000e-10", "1e+19"},
        {"5e-324", "5e-324"},
        {"01", "error: invalid number at line 1 column 2"},
        {"-01", "error: invalid number at line 1 column 3"},
        {"-", "error: EOF while parsing a value at line 1 column 1"},
        {"-a", "error: invalid number at line 1 column 2"},
        {"1.", "error: EOF while parsing a value at line 1 column 2"},
        {"1.e3", "error: invalid number at line 1 column 3"},
        {".5", "error: expected value at line 1 column 1"},
        {"1e", "error: EOF while parsing a value at line 1 column 2"},
        {"1e+", "error: EOF while parsing a value at line 1 column 3"},
        {"1e+x", "error: invalid number at line 1 column 4"},
        {"+1", "error: expected value at line 1 column 1"},
        {"inf", "error: expected value at line 1 column 1"},
        {"NaN", "error: expected value at line 1 column 1"},
        {"0x10", "error: trailing characters at line 1 column 2"},
        {"[1.5x]", "error: expected `,` or `]` at line 1 column 5"},
    };
    for (const Row& row : rows)
        check(row);
}

TEST(Reader, Texts) {
    const Row rows[] = {
        {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
        {R"("\u00e9\u00E9")", "\"\xC3\xA9\xC3\xA9\""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\u0000")", R"("\u0000")"},
        {R"("\udc00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800a")", "error: unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "error: unexpected end of hex escape at line 1 column 9"},
        {R"("\ud800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800)", "error: EOF while parsing a string at line 1 column 7"},
        {R"("\x")", "error: invalid escape at line 1 column 3"},
        {R"("\u12g4")", "error: invalid escape at line 1 column 6"},
        {R"("\u12)", "error: EOF while parsing a string at line 1 column 5"},
        {"\"a\tb\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
        {"\"abc\\", "error: EOF while parsing a string at line 1 column 5"},
        // Raw bytes must be valid UTF-8: stray continuation, overlong form, surrogate, truncated.
        {"\"\x80\"", "error: invalid unicode code point at line 1 column 3"},
        {"\"\xC0\xAF\"", "error: invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "error: invalid unicode code point at line 1 column 5"},
        {"\"ab\xE2\x82\"", "error: invalid unicode code point at line 1 column 6"},
        {"\"\xF4\x90\x80\x80\"", "error: invalid unicode code point at line 1 column 6"},
        {"\"\xF0\x9F\x98\x80\x7F\"", "\"\xF0\x9F\x98\x80\x7F\""},
        // Stops found past the first eight bytes of a run.
        {"\"abcdefghijklmnop\tq\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
        {R"("abcdefghijklmnop\"q")", R"("abcdefghijklmnop\"q")"},
        {"\"abcdefghijklmnop\x1f\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
        {"\"abcdefghijklmnop\xC3\"", "error: invalid unicode code point at line 1 column 19"},
        {"\"abcdefgh\xC3\xA9ijklmnopqrstuvwxyz\"", "\"abcdefgh\xC3\xA9ijklmnopqrstuvwxyz\""},
        // Keys follow the same rules.
        {"{\"\\q\":1}", "error: invalid escape at line 1 column 4"},
        {"{\"\xFF\":1}", "error: invalid unicode code point at line 1 column 4"},
        {R"({"a\u0062":1})", R"({"ab":1})"},
    };
    for (const Row& row : rows)
        check(row);
}

std::string nested_arrays(int levels, std::string_view inner = "") {
    // The parentheses matter: with braces, std::string would take the count and the bracket as a
    // list of characters. levels must not be negative, as it converts to an unsigned size.
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// A generic value counts every level: 127 are read, the 128th is refused at its bracket.
TEST(Reader, NestingLimit) {
    EXPECT_EQ(outcome(read_json<Value>(nested_arrays(127))), nested_arrays(127));
    // There is one bracket per column, so the refused level and the reported column are the same
    // number.
    EXPECT_EQ(outcome(read_json<Value>(nested_arrays(128))),
              "error: recursion limit exceeded at line 1 column 128");
    // The object takes one level of its own, so 126 arrays inside it reach exactly 127.
    std::string objects = "{\"a\":" + nested_arrays(126) + "}";
    EXPECT_EQ(outcome(read_json<Value>(objects)), objects);
    // One array more makes level 128. Its bracket comes after the 5 characters of {"a": and is the
    // 127th, so the column is 5 + 127 = 132.
    EXPECT_EQ(outcome(read_json<Value>("{\"a\":" + nested_arrays(127) + "}")),
              "error: recursion limit exceeded at line 1 column 132");
}

} // namespace
} // namespace vmq::json
