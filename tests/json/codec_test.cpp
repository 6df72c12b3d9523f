// The record engine: object and array forms, presences, field types and their
// messages, on the text path (with positions) and the generic-value path.

#include "json/codec.h"
#include "records/pairing.h"
#include "support/outcome.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vmq::json::testing {

// One required field of type T, to show what each type accepts.
template <class T> struct One {
    // Value-initialized, so a default-made One<double> or One<bool> holds zero instead of an
    // indeterminate value. The struct stays an aggregate, which RoundTrip relies on when it writes
    // One<std::int64_t>{5}.
    T v{};
    bool operator==(const One&) const = default;
};

// Every presence.
struct Mixed {
    // Braced initializers such as {"n", 0, std::nullopt, true} in RoundTrip follow this member
    // order, so reordering the members changes what those lines mean.
    std::string name;
    // A nonzero default, so that a kept default can be told from a zeroed field: {"name":"n"} is
    // written back with "count":7.
    std::uint32_t count = 7;
    // When empty it is still written, as null; compare flag, which disappears from the output.
    std::optional<std::string> note;
    std::optional<bool> flag;
    bool operator==(const Mixed&) const = default;
};

// Nested records, lists and maps.
struct Outer {
    std::vector<StartResp> codes;
    // Iteration order is unspecified, so written text with two or more entries cannot be compared
    // literally. Tests with several entries read the text back instead.
    std::unordered_map<std::string, std::uint64_t> sizes;
    Mixed inner;
    double ratio = 0.5;
    // Empty is written as null here, because its field entry lacks the omitted_when_absent() that
    // Mixed::flag has.
    std::optional<std::int64_t> when;
    bool operator==(const Outer&) const = default;
};

struct Slot {
    // Has the same C++ type as One<std::uint64_t>::v, so any difference in the messages comes from
    // the field entry and not from the type.
    std::uint64_t root = 0;
    bool operator==(const Slot&) const = default;
};

// All fields may be missing: the array form never reports a length.
struct Loose {
    std::string a = "x";
    std::optional<std::string> b;
    bool operator==(const Loose&) const = default;
};

} // namespace vmq::json::testing

namespace vmq::json {
using namespace testing;
using vmq::testing::outcome;

// A specialization must be declared in a namespace that encloses the primary template, and before
// the first use that would instantiate it. That is why the types above sit in testing while their
// traits come here, ahead of the tests.
template <class T> struct RecordTraits<One<T>> {
    static constexpr std::string_view name = "One";
    static constexpr auto fields = std::tuple{required("v", &One<T>::v)};
};
template <> struct RecordTraits<Mixed> {
    static constexpr std::string_view name = "Mixed";
    // The tuple order is the written order, the array position and the field_index result:
    // ["n",3,"t",false] fills name, count, note and flag in turn. The four presences differ when
    // input is missing. name gives an error; count keeps 7 but refuses null; note becomes empty
    // from a missing key or null, yet needs its place in the array form; flag may also be left off
    // the end of an array.
    static constexpr auto fields = std::tuple{
        required("name", &Mixed::name),
        defaulted("count", &Mixed::count),
        optional("note", &Mixed::note),
        optional_absent("flag", &Mixed::flag).omitted_when_absent(),
    };
};
template <> struct RecordTraits<Outer> {
    static constexpr std::string_view name = "Outer";
    // Only ratio and when may be missing from the object form. A missing ratio keeps 0.5 and a
    // missing when is written as null.
    static constexpr auto fields = std::tuple{
        required("codes", &Outer::codes),      required("sizes", &Outer::sizes),
        required("inner", &Outer::inner),      defaulted("ratio", &Outer::ratio),
        optional_absent("when", &Outer::when),
    };
};
template <> struct RecordTraits<Slot> {
    static constexpr std::string_view name = "Slot";
    // expecting replaces the type name in messages, both for a wrong type and for a value out of
    // range: -1 reports "expected usize" where a plain 64-bit field reports "expected u64".
    static constexpr auto fields = std::tuple{required("root", &Slot::root).expecting("usize")};
};
template <> struct RecordTraits<Loose> {
    static constexpr std::string_view name = "Loose";
    // Neither field must be present, so the empty array is a complete record and gives
    // {"a":"x","b":null}.
    static constexpr auto fields = std::tuple{defaulted("a", &Loose::a), optional_absent("b", &Loose::b)};
};

namespace {

struct Row {
    std::string input;
    // The "error: " prefix is significant: check uses it to decide whether a position has to be
    // cut off before the value path is compared.
    std::string expected; // the record written back, or "error: ..."
};

// The same document read straight into T, and read as a value first: the value
// path gives the same record, and the same message without its position.
template <class T> void check(const Row& row, bool value_path_agrees = true) {
    // The direct path is compared in full, so the line and column are part of what a row fixes.
    EXPECT_EQ(outcome(read_json<T>(row.input)), row.expected) << "input: " << row.input;
    // Callers pass false where the two paths rightly differ. A generic value has already merged
    // repeated keys, and it reports surplus array elements with a length message instead of
    // "trailing characters".
    if (!value_path_agrees)
        return;
    // Text with a syntax error never becomes a value, so for a row such as ["a" "b"] there is no
    // second path and the comparison above is the whole check.
    auto value = read_json<Value>(row.input);
    if (!value.ok())
        return;
    std::string expected = row.expected;
    if (auto at = expected.rfind(" at line "); expected.starts_with("error: ") && at != std::string::npos)
        expected.erase(at);
    EXPECT_EQ(outcome(from_value<T>(value.value())), expected) << "value of: " << row.input;
}

TEST(Record, StartResp) {
    // The columns show when a fault is noticed. A missing field is known only at the closing
    // brace, so {} reports column 2. A repeated key is refused as soon as the key ends, at column
    // 18, before its value is read. A scalar of the wrong type is reported at its last character
    // (null at 4), but a bracket of the wrong type at the character before it: in {"code":["a"]}
    // the bracket is column 9 and the message says 8.
    const Row rows[] = {
        {"{}", "error: missing field `code` at line 1 column 2"},
        {R"({"code":"a","code":"b"})", "error: duplicate field `code` at line 1 column 18"},
        {"[]", "error: invalid length 0, expected struct StartResp with 1 element at line 1 column 2"},
        {R"(["a","b"])", "error: trailing characters at line 1 column 6"},
        {R"({"code":"a"} x)", "error: trailing characters at line 1 column 14"},
        {"5", "error: invalid type: integer `5`, expected struct StartResp at line 1 column 1"},
        {"null", "error: invalid type: null, expected struct StartResp at line 1 column 4"},
        {R"("x")", "error: invalid type: string \"x\", expected struct StartResp at line 1 column 3"},
        {R"({"code":null})", "error: invalid type: null, expected a string at line 1 column 12"},
        {R"({"code":["a"]})", "error: invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"code":{}})", "error: invalid type: map, expected a string at line 1 column 8"},
        {R"({"code":"a\nb"})", R"({"code":"a\nb"})"},
        {R"({"x":1,"code":"a","y":{"z":[true]}})", R"({"code":"a"})"},
        {R"(["a"])", R"({"code":"a"})"},
        {R"(["a",])", "error: trailing comma at line 1 column 6"},
        {R"(["a" "b"])", "error: expected `,` or `]` at line 1 column 6"},
        {R"({"code" "a"})", "error: expected `:` at line 1 column 9"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"x", "error: expected value at line 1 column 1"},
    };
    // The two excluded rows fail only when read directly. As a generic value the repeated key
    // collapses to its later entry, and the second array element is reported as a wrong length.
    for (const Row& row : rows)
        check<StartResp>(row, row.input != R"(["a","b"])" && row.input != R"({"code":"a","code":"b"})");
}

// The parts of the text that a record does not store are checked for syntax only.
TEST(Record, SkippedValues) {
    // The first rows hold a lone surrogate, invalid UTF-8 in a text and in a key, and a number too
    // large for a double. A stored value would be refused for these, but here they pass. Escapes,
    // separators, key types, bracket pairing and number grammar still fail as they do in stored
    // parts.
    const Row rows[] = {
        {R"({"x":"\udc00\u00ff","code":"a"})", R"({"code":"a"})"},
        {"{\"x\":\"\xFF\",\"code\":\"a\"}", R"({"code":"a"})"},
        {"{\"x\":{\"\xFF\":1},\"code\":\"a\"}", R"({"code":"a"})"},
        {R"({"x":1e999,"code":"a"})", R"({"code":"a"})"},
        {R"({"x":"\q","code":"a"})", "error: invalid escape at line 1 column 8"},
        {R"({"x":[1,],"code":"a"})", "error: trailing comma at line 1 column 9"},
        {R"({"x":{"a" 1},"code":"a"})", "error: expected `:` at line 1 column 11"},
        {R"({"x":{"a":1,},"code":"a"})", "error: trailing comma at line 1 column 13"},
        {R"({"x":{1:1},"code":"a"})", "error: key must be a string at line 1 column 7"},
        {R"({"x":[}],"code":"a"})", "error: expected value at line 1 column 7"},
        {R"({"x":[1}],"code":"a"})", "error: expected `,` or `]` at line 1 column 8"},
        {R"({"x":{"a":1]},"code":"a"})", "error: expected `,` or `}` at line 1 column 12"},
        {R"({"x":01,"code":"a"})", "error: invalid number at line 1 column 7"},
        {R"({"x":[[[{"y":[)", "error: EOF while parsing a list at line 1 column 14"},
        {R"({"x":tru})", "error: expected ident at line 1 column 9"},
        {"{\"x\":\"\t\",\"code\":\"a\"}",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
    };
    for (const Row& row : rows)
        check<StartResp>(row, false);
}

// Nesting under an unknown key does not count, however deep; it costs no stack.
TEST(Record, DeepSkip) {
    // A skip that called itself per level would exhaust the stack long before a million brackets.
    // The known field comes last, so the test also proves that reading resumes at the right place.
    std::string deep = "{\"x\":" + std::string(1000000, '[') + std::string(1000000, ']') + ",\"code\":\"a\"}";
    EXPECT_EQ(outcome(read_json<StartResp>(deep)), R"({"code":"a"})");
    std::string objects;
    // Alternating objects and arrays gives 400000 levels of mixed kind, so the skip has to know
    // for every level whether } or ] closes it. A bare depth counter would not be enough to refuse
    // mismatched brackets.
    for (int i = 0; i < 200000; ++i)
        objects += "{\"k\":[";
    objects += "1";
    for (int i = 0; i < 200000; ++i)
        objects += "]}";
    EXPECT_EQ(outcome(read_json<StartResp>("{\"x\":" + objects + ",\"code\":\"a\"}")), R"({"code":"a"})");
    std::string unclosed = "{\"x\":" + std::string(1000000, '[');
    // The column is that of the last character: 5 for {"x": plus 1000000 brackets makes 1000005.
    EXPECT_EQ(outcome(read_json<StartResp>(unclosed)),
              "error: EOF while parsing a list at line 1 column 1000005");
}

// Stored levels count, the record's own brace included.
TEST(Record, NestingLimit) {
    using Lists = One<std::vector<std::vector<std::vector<Value>>>>;
    // Feeds the refused text: 1 level for the record, 3 for the lists and 125 here make 129, which
    // is past the limit of 127.
    std::string inner125 = std::string(125, '[') + std::string(125, ']');
    std::string ok = "{\"v\":[[[" + inner125 + "]]]}";
    // brace + three lists + the value's own levels: 1 + 3 + 123 = 127 counted levels.
    std::string at_limit = "{\"v\":[[[" + std::string(123, '[') + std::string(123, ']') + "]]]}";
    EXPECT_EQ(outcome(read_json<Lists>(at_limit)), at_limit);
    // The message comes at the first bracket over the limit, not at the deepest one. The record
    // and lists use 4 levels, so the 124th inner bracket is level 128. It follows 5 characters of
    // {"v": and 3 list brackets, hence column 5 + 3 + 124 = 132.
    EXPECT_EQ(outcome(read_json<Lists>(ok)), "error: recursion limit exceeded at line 1 column 132");
}

TEST(Record, Integers) {
    // Two different messages appear just outside the range. One above the maximum still fits an
    // unsigned 64-bit integer, so it is an integer with an invalid value. One below the minimum
    // fits no integer kind and is read as floating point, so it is an invalid type. -0 is floating
    // point as well, which keeps its sign, and 1.0 and 1e3 are refused although their values are
    // whole.
    const Row i64_rows[] = {
        {R"({"v":-9223372036854775808})", R"({"v":-9223372036854775808})"},
        {R"({"v":9223372036854775807})", R"({"v":9223372036854775807})"},
        {R"({"v":9223372036854775808})",
         "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
        {R"({"v":-9223372036854775809})",
         "error: invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 25"},
        {R"({"v":1.0})", "error: invalid type: floating point `1.0`, expected i64 at line 1 column 8"},
        {R"({"v":1e3})", "error: invalid type: floating point `1000.0`, expected i64 at line 1 column 8"},
        {R"({"v":-0})", "error: invalid type: floating point `-0.0`, expected i64 at line 1 column 7"},
        {R"({"v":"1"})", "error: invalid type: string \"1\", expected i64 at line 1 column 8"},
        {R"({"v":true})", "error: invalid type: boolean `true`, expected i64 at line 1 column 9"},
    };
    for (const Row& row : i64_rows)
        check<One<std::int64_t>>(row);
    // 4294967295 is the largest 32-bit value. Both 4294967296 and -1 are still integers, so they
    // fail on value and not on type.
    const Row u32_rows[] = {
        {R"({"v":4294967295})", R"({"v":4294967295})"},
        {R"({"v":4294967296})",
         "error: invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        {R"({"v":-1})", "error: invalid value: integer `-1`, expected u32 at line 1 column 7"},
        {R"({"v":null})", "error: invalid type: null, expected u32 at line 1 column 9"},
    };
    for (const Row& row : u32_rows)
        check<One<std::uint32_t>>(row);
    // One above the 64-bit maximum is no longer an integer and fails on type, while -5 is an
    // integer and fails on value.
    const Row u64_rows[] = {
        {R"({"v":18446744073709551615})", R"({"v":18446744073709551615})"},
        {R"({"v":18446744073709551616})",
         "error: invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 25"},
        {R"({"v":-5})", "error: invalid value: integer `-5`, expected u64 at line 1 column 7"},
    };
    for (const Row& row : u64_rows)
        check<One<std::uint64_t>>(row);
    const Row usize_rows[] = {
        {R"({"root":3})", R"({"root":3})"},
        {R"({"root":"0"})", "error: invalid type: string \"0\", expected usize at line 1 column 11"},
        {R"({"root":-1})", "error: invalid value: integer `-1`, expected usize at line 1 column 10"},
    };
    for (const Row& row : usize_rows)
        check<Slot>(row);
}

TEST(Record, OtherScalars) {
    // Integers are accepted for a double and come back with ".0", so the written text reads as
    // floating point again. 18446744073709551615 has no exact double and rounds to the nearest
    // one.
    const Row f64_rows[] = {
        {R"({"v":3})", R"({"v":3.0})"},
        {R"({"v":-3})", R"({"v":-3.0})"},
        {R"({"v":18446744073709551615})", R"({"v":1.8446744073709552e+19})"},
        {R"({"v":2.5e-7})", R"({"v":2.5e-7})"},
        {R"({"v":"3"})", "error: invalid type: string \"3\", expected f64 at line 1 column 8"},
    };
    for (const Row& row : f64_rows)
        check<One<double>>(row);
    // There is no coercion: neither the text "true" nor the number 0 stands for a boolean.
    const Row bool_rows[] = {
        {R"({"v":false})", R"({"v":false})"},
        {R"({"v":"true"})", "error: invalid type: string \"true\", expected a boolean at line 1 column 11"},
        {R"({"v":0})", "error: invalid type: integer `0`, expected a boolean at line 1 column 6"},
    };
    for (const Row& row : bool_rows)
        check<One<bool>>(row);
    // The string form in messages escapes quotes, backslashes and control characters.
    check<One<bool>>(
        {R"({"v":"a\"\\\n\u0001"})",
         "error: invalid type: string \"a\\\"\\\\\\n\\u{1}\", expected a boolean at line 1 column 20"});
    // Text checks come before the type check.
    check<One<bool>>({R"({"v":"\ud800"})", "error: unexpected end of hex escape at line 1 column 13"});
}

TEST(Record, Presence) {
    // The length in an array message is the index of the first field that had to be there, not the
    // number of elements given. For ["n"], count at index 1 falls back to its default, and note at
    // index 2 may not be left out, so the message says length 2 for a single element. ["n",3]
    // gives the same number, and [] stops at name with 0.
    const Row rows[] = {
        {R"({"name":"n"})", R"({"name":"n","count":7,"note":null})"},
        {R"({"name":"n","count":2,"note":"t","flag":true})",
         R"({"name":"n","count":2,"note":"t","flag":true})"},
        {R"({"name":"n","note":null,"flag":null})", R"({"name":"n","count":7,"note":null})"},
        {R"({"count":2})", "error: missing field `name` at line 1 column 11"},
        {R"({"name":null})", "error: invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":"n","count":null})", "error: invalid type: null, expected u32 at line 1 column 24"},
        {R"({"name":"n","note":5})",
         "error: invalid type: integer `5`, expected a string at line 1 column 20"},
        // A first null still counts as present.
        {R"({"name":"n","flag":null,"flag":true})", "error: duplicate field `flag` at line 1 column 30"},
        // The array form: defaulted and absent-defaulted fields may be left out at the end.
        {R"(["n"])", "error: invalid length 2, expected struct Mixed with 4 elements at line 1 column 5"},
        {R"(["n",3])", "error: invalid length 2, expected struct Mixed with 4 elements at line 1 column 7"},
        {R"(["n",3,null])", R"({"name":"n","count":3,"note":null})"},
        {R"(["n",3,"t",false])", R"({"name":"n","count":3,"note":"t","flag":false})"},
        {R"(["n",3,"t",false,1])", "error: trailing characters at line 1 column 18"},
        {R"(["n",3,"t",false,])", "error: trailing comma at line 1 column 18"},
        {R"(["n",null,"t"])", "error: invalid type: null, expected u32 at line 1 column 9"},
        {"[]", "error: invalid length 0, expected struct Mixed with 4 elements at line 1 column 2"},
    };
    // Leaves out the row with a fifth element and the row with a repeated flag. On the value path
    // the first gets a length message and the second has already been merged into one member.
    for (const Row& row : rows)
        check<Mixed>(row, !row.input.ends_with(",1]") &&
                              row.input.find("\"flag\":null,\"flag\"") == std::string::npos);
    check<Loose>({"[]", R"({"a":"x","b":null})"});
    check<Loose>({"{}", R"({"a":"x","b":null})"});
}

// The value path: key order decides which wrong member is named; extra elements.
TEST(Record, ValuePath) {
    auto read = [](std::string_view text) {
        auto v = read_json<Value>(text);
        EXPECT_TRUE(v.ok()) << v.error();
        return outcome(from_value<Mixed>(v.value()));
    };
    // note comes first in the text, but the value holds its keys in ascending order, so count is
    // converted first and its error is the one reported. The missing name is not reached, because
    // members present are converted before absent ones are looked for.
    EXPECT_EQ(read(R"({"note":1,"count":-1})"), "error: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read(R"(["n",1,"t",true,5])"), "error: invalid length 5, expected fewer elements in array");
    // Has a surplus element too, but the wrong type at index 2 wins: the fields are converted
    // before the leftover elements are counted.
    EXPECT_EQ(read(R"(["n",1,5,true,5])"), "error: invalid type: integer `5`, expected a string");
    // The repeat was resolved when the value was built, so the record sees one name, the later
    // one. Read directly, a repeated field is an error.
    EXPECT_EQ(read(R"({"name":"a","name":"b"})"), R"({"name":"b","count":7,"note":null})");
    EXPECT_EQ(read("2.5"), "error: invalid type: floating point `2.5`, expected struct Mixed");
    // Elements are converted in order and the first failure ends the list: the empty object is
    // reported, and the null after it, which is no record either, is not.
    EXPECT_EQ(outcome(from_value<std::vector<Mixed>>(Value(Value::Array{Value(Value::Object{}), Value()}))),
              "error: missing field `name`");
}

TEST(Record, NestedListsAndMaps) {
    const Row rows[] = {
        {R"({"codes":[{"code":"a"},["b"]],"sizes":{"x":1,"y":2,"x":3},"inner":["n",1,null],"ratio":1})", ""},
        {R"({"codes":[],"sizes":{},"inner":{"name":"n","count":1}})",
         R"({"codes":[],"sizes":{},"inner":{"name":"n","count":1,"note":null},"ratio":0.5,"when":null})"},
        {R"({"codes":[{}],"sizes":{},"inner":["n",1,null]})",
         "error: missing field `code` at line 1 column 12"},
        {R"({"codes":[1],"sizes":{},"inner":["n",1,null]})",
         "error: invalid type: integer `1`, expected struct StartResp at line 1 column 11"},
        {R"({"codes":{},"sizes":{},"inner":["n",1,null]})",
         "error: invalid type: map, expected a sequence at line 1 column 9"},
        {R"({"codes":[],"sizes":[],"inner":["n",1,null]})",
         "error: invalid type: sequence, expected a map at line 1 column 20"},
        {R"({"codes":[],"sizes":{"a":null},"inner":["n",1,null]})",
         "error: invalid type: null, expected u64 at line 1 column 29"},
        {R"({"codes":[],"sizes":{"a":1,},"inner":["n",1,null]})",
         "error: trailing comma at line 1 column 28"},
        {R"({"codes":[],"sizes":{},"inner":5})",
         "error: invalid type: integer `5`, expected struct Mixed at line 1 column 32"},
        {R"({"codes":[],"sizes":{}})", "error: missing field `inner` at line 1 column 23"},
    };
    // The first row's map order is the hash map's own: checked by reading back below.
    auto first = read_json<Outer>(rows[0].input);
    // Has to be an ASSERT, since the lines below use the record and must not run after a failed
    // read.
    ASSERT_TRUE(first.ok()) << first.error();
    // One element is in object form and the other in array form; both count as records in the same
    // list.
    EXPECT_EQ(first->codes.size(), 2u);
    // A map lets a later entry replace an earlier one with the same key, so x goes from 1 to 3,
    // while a record refuses a repeated field.
    EXPECT_EQ(first->sizes.at("x"), 3u);
    EXPECT_EQ(first->ratio, 1.0);
    // Starts at 1 because row 0 has no expected text and was checked by its fields above.
    for (std::size_t i = 1; i < std::size(rows); ++i)
        check<Outer>(rows[i]);
}

// Written text and values read back to the same record; values are written in key order.
TEST(Record, RoundTrip) {
    Outer o;
    // The second code mixes a two-byte UTF-8 character with a quote and a control character, so
    // one text needs both plain copying and escaping.
    o.codes = {{"a"}, {"\xC3\xA9\"\x01"}};
    // Covers an empty key and the largest unsigned 64-bit value, which would lose digits if it
    // passed through a double.
    o.sizes = {{"k", 1}, {"", 18446744073709551615u}};
    o.inner = {"n", 0, std::nullopt, true};
    o.ratio = -1e-300;
    o.when = -4;
    auto text = read_json<Outer>(to_json(o));
    ASSERT_TRUE(text.ok()) << text.error();
    // The comparison goes member by member, and unordered_map equality ignores order, so the order
    // in which sizes was written does not matter.
    EXPECT_EQ(text.value(), o);
    Value v = to_value(o);
    auto value = from_value<Outer>(v);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(value.value(), o);
    // Key order here is count, flag, name, note; the record's own text would follow the field
    // tuple and begin with name.
    EXPECT_EQ(to_json(v.as_object().at("inner")), R"({"count":0,"flag":true,"name":"n","note":null})");
    // The number's sign picks the kind, not the C++ type: -4 is held as i64, while the 5 in the
    // next check comes from the same signed type and is held as u64.
    EXPECT_EQ(v.as_object().at("when").kind(), Value::Kind::i64);
    EXPECT_EQ(to_value(One<std::int64_t>{5}).as_object().at("v").kind(), Value::Kind::u64);
    Mixed absent{"n", 1, std::nullopt, std::nullopt};
    // The presence rules hold for values as well: the empty note stays as null and the empty flag
    // leaves no key at all.
    EXPECT_EQ(to_json(to_value(absent)), R"({"count":1,"name":"n","note":null})");
}

TEST(Record, FieldIndex) {
    // Zero-based place in the field tuple: name is 0, count is 1, note is 2.
    EXPECT_EQ(field_index<Mixed>("note"), 2u);
    // Names match exactly, including case, and an unknown one gives an empty optional, not an
    // error.
    EXPECT_EQ(field_index<Mixed>("Note"), std::nullopt);
}

} // namespace
} // namespace vmq::json
