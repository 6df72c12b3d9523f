// The pickle decoder over values pickled by Python at every protocol, and over
// hand-made opcode streams for what Python never writes.

#include "rpa/pickle.h"
#include "rpa/rpa_fixtures.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace {

using vmq::pickle::Document;
using vmq::pickle::Kind;
using vmq::pickle::Limits;
using vmq::pickle::Node;

// Feeds byte streams to the pickle decoder and checks the document that comes out, or that the
// stream is refused. Containers in a document hold ids, and doc[id] gives the node; the tests walk
// down from the root this way and can tell one shared value from two equal ones. The streams are
// Python's own pickles at protocols 0 to 5, a table of hand-made opcodes, and short strings built
// to reach a limit. The helpers that list a dictionary's text keys and take a node's bytes are
// checked as well.
vmq::Result<Document> decode_text(std::string_view bytes, const Limits& limits = {}) {
    return vmq::pickle::decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, limits);
}

// Looks a key up in the root dictionary by walking its text entries; null when no entry has that
// key. The node belongs to the document, which has to outlive the pointer.
const Node* member(const Document& doc, std::string_view key) {
    for (const auto& [name, id] : vmq::pickle::text_entries(doc, doc.root_node())) {
        if (name == key)
            return &doc[id];
    }
    return nullptr;
}

// Python writes bytes and sets through calls to builtins below protocols 3 and 4;
// those come out inert.
class PythonPickleTest : public ::testing::TestWithParam<int> {};

TEST_P(PythonPickleTest, EveryKindDecodes) {
    const int protocol = GetParam();
    const std::string bytes = vmq::test::file_text(vmq::test::rpa_fixtures() / "pickles" /
                                                   ("p" + std::to_string(protocol) + ".pickle"));
    const auto doc = decode_text(bytes);
    ASSERT_TRUE(doc.ok()) << doc.error();
    const Document& d = *doc;
    ASSERT_EQ(d.root_node().kind, Kind::dict);

    EXPECT_EQ(member(d, "none")->kind, Kind::none);
    EXPECT_EQ(member(d, "true")->kind, Kind::boolean);
    // A boolean keeps its value in the integer field, as 1 or 0.
    EXPECT_EQ(member(d, "true")->integer, 1);
    EXPECT_EQ(member(d, "false")->integer, 0);
    // Both ends of the 64-bit range must still come out as plain integers, not as big_integer.
    const std::pair<std::string_view, std::int64_t> integers[] = {
        {"small", 5}, {"negative", -300}, {"int32", 2147483647}, {"max64", INT64_MAX}, {"min64", INT64_MIN},
    };
    for (const auto& [name, value] : integers) {
        EXPECT_EQ(member(d, name)->kind, Kind::integer) << name;
        EXPECT_EQ(member(d, name)->integer, value) << name;
    }
    EXPECT_EQ(member(d, "big")->kind, Kind::big_integer);
    EXPECT_EQ(member(d, "float")->kind, Kind::floating);
    EXPECT_EQ(member(d, "float")->floating, 1.5);
    EXPECT_EQ(member(d, "text")->kind, Kind::text);
    EXPECT_EQ(member(d, "text")->bytes, "caf\u00e9 \u20ac \U0001F600 \\u0041\n");

    const Node* bytes_value = member(d, "bytes");
    if (protocol >= 3) {
        EXPECT_EQ(bytes_value->kind, Kind::bytes);
        // The length is given because the value starts with a NUL, where a plain C string would
        // end.
        EXPECT_EQ(bytes_value->bytes, std::string("\x00\xff'\"\\\n", 6));
    } else {
        EXPECT_EQ(bytes_value->kind, Kind::inert);
    }
    EXPECT_EQ(member(d, "set")->kind, protocol >= 4 ? Kind::set : Kind::inert);
    // A frozenset has no kind of its own: it decodes to the same kind as a set.
    EXPECT_EQ(member(d, "frozenset")->kind, protocol >= 4 ? Kind::set : Kind::inert);

    const Node* list = member(d, "list");
    ASSERT_EQ(list->kind, Kind::list);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(d[list->items[0]].integer, 1);
    EXPECT_EQ(d[list->items[1]].bytes, "two");
    EXPECT_EQ(member(d, "tuple")->kind, Kind::tuple);
    EXPECT_EQ(member(d, "tuple")->items.size(), 4u);
    EXPECT_EQ(member(d, "empty_tuple")->items.size(), 0u);

    // One list pickled twice is one value, as in Python.
    const Node* shared = member(d, "shared");
    ASSERT_EQ(shared->items.size(), 2u);
    // Equal ids, not just equal contents: the second mention comes from the memo and points at the
    // first node.
    EXPECT_EQ(shared->items[0], shared->items[1]);
    const Node* nested = member(d, "nested");
    ASSERT_EQ(nested->items.size(), 1u);
    EXPECT_EQ(d[d[nested->items[0]].items[0]].kind, Kind::list);
}

// The end of Range is excluded, so this runs protocols 0 to 5.
INSTANTIATE_TEST_SUITE_P(Protocols, PythonPickleTest, ::testing::Range(0, 6));

// One opcode stream and what it must decode to. The integer field is compared for an integer root
// alone, and bytes for a bytes or text root, so a big_integer or container row checks the kind and
// nothing more.
struct Case {
    const char* name;
    // A std::string with its own length, since many streams contain NUL bytes.
    std::string pickle;
    std::optional<Kind> root; // none: the stream is refused
    std::int64_t integer = 0;
    std::string bytes = {};
};

// GoogleTest finds this by argument-dependent lookup and names a failing row instead of dumping
// its fields.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

using namespace std::string_literals;

// BINUNICODE of the text.
std::string t(std::string_view text) {
    std::string out = "X";
    // The length goes out as four bytes, lowest first: t("a") is X, 01 00 00 00, then a.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    return out + std::string(text);
}

// Opcode streams Python does not write, or writes only in old versions.
const Case kCases[] = {
    // LONG1 holds 64-bit integers when they fit, however many bytes it uses.
    {"long1 zero bytes", "\x8a\x00."s, Kind::integer, 0},
    {"long1 -1", "\x8a\x01\xff."s, Kind::integer, -1},
    {"long1 max", "\x8a\x08\xff\xff\xff\xff\xff\xff\xff\x7f."s, Kind::integer, INT64_MAX},
    {"long1 min", "\x8a\x08\x00\x00\x00\x00\x00\x00\x00\x80."s, Kind::integer, INT64_MIN},
    {"long1 2^63", "\x8a\x09\x00\x00\x00\x00\x00\x00\x00\x80\x00."s, Kind::big_integer},
    {"long1 padded 5", "\x8a\x0a\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00."s, Kind::integer, 5},
    {"long1 padded -2", "\x8a\x0a\xfe\xff\xff\xff\xff\xff\xff\xff\xff\xff."s, Kind::integer, -2},
    {"long1 high byte not a sign", "\x8a\x09\x00\x00\x00\x00\x00\x00\x00\x00\x01."s, Kind::big_integer},
    {"long4", "\x8b\x02\x00\x00\x00\x01\x01."s, Kind::integer, 257},
    {"int line decimal", "I-12\n."s, Kind::integer, -12},
    {"long line past 64 bits", "L99999999999999999999L\n."s, Kind::big_integer},
    // Protocol 0's quoted byte strings with their escapes.
    {"string escapes", "S'a\\x41\\n\\'\\101\\q'\n."s, Kind::bytes, 0, "aA\n'A\\q"s},
    {"string double quotes", "S\"x\"\n."s, Kind::bytes, 0, "x"s},
    {"unicode escapes", "V\\u00e9\\\\u0041\xe9\n."s, Kind::text, 0, "\u00e9\\\\u0041\u00e9"s},
    {"short binstring", "U\x02hi."s, Kind::bytes, 0, "hi"s},
    // The memo, marks and what POP takes.
    {"memo by put and get", "Np1\n0g1\n."s, Kind::none},
    {"pop takes a mark when nothing is above it", "N(0."s, Kind::none},
    {"dict from a mark",
     "("s + t("a") +
         "K\x01"
         "d.",
     Kind::dict},
    {"later setitem keeps both", "}"s + t("a") + "K\x01s" + t("a") + "K\x02s.", Kind::dict},
    {"append to an inert value is dropped",
     "c\nx\n)RK\x01"
     "a."s,
     Kind::inert},
    {"build makes the object inert",
     "]N\x94"
     "b."s,
     Kind::inert},
    {"frame", "\x80\x05\x95\x02\x00\x00\x00\x00\x00\x00\x00N."s, Kind::none},
    {"bytes after stop are ignored", "N.garbage"s, Kind::none},

    {"empty", ""s, std::nullopt},
    {"no stop", "N"s, std::nullopt},
    {"unknown opcode", "\xff."s, std::nullopt},
    {"protocol 6", "\x80\x06N."s, std::nullopt},
    {"stop on an empty stack", "."s, std::nullopt},
    {"append with nothing below", "Na."s, std::nullopt},
    {"append to a tuple", ")Na."s, std::nullopt},
    {"append reaches below the mark", "](Na."s, std::nullopt},
    {"tuple without a mark", "Nt."s, std::nullopt},
    {"odd dict", "(Nd."s, std::nullopt},
    {"odd setitems", "}(Nu."s, std::nullopt},
    {"memo key missing", "h\x03."s, std::nullopt},
    {"negative put", "Np-1\n."s, std::nullopt},
    {"truncated length", "X\x10\x00\x00\x00"s + "abc.", std::nullopt},
    {"huge length", "\x8e\xff\xff\xff\xff\xff\xff\xff\xff."s, std::nullopt},
    {"text not utf-8", "X\x01\x00\x00\x00\xff."s, std::nullopt},
    {"negative long4 length", "\x8b\xff\xff\xff\xff."s, std::nullopt},
    {"frame past the end", "\x95\xff\x00\x00\x00\x00\x00\x00\x00N."s, std::nullopt},
    {"out-of-band buffer", "\x97."s, std::nullopt},
    {"unquoted string", "Sabc\n."s, std::nullopt},
    {"bad \\x escape", "S'\\x4'\n."s, std::nullopt},
    {"bad \\u escape", "V\\u00\n."s, std::nullopt},
    {"line without its end", "I12"s, std::nullopt},
};

class OpcodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(OpcodeTest, Decodes) {
    const Case& c = GetParam();
    const auto doc = decode_text(c.pickle);
    if (!c.root) {
        EXPECT_FALSE(doc.ok());
        return;
    }
    ASSERT_TRUE(doc.ok()) << doc.error();
    const Node& root = doc->root_node();
    EXPECT_EQ(root.kind, *c.root);
    if (root.kind == Kind::integer) {
        EXPECT_EQ(root.integer, c.integer);
    }
    if (root.kind == Kind::bytes || root.kind == Kind::text) {
        EXPECT_EQ(root.bytes, c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, OpcodeTest, ::testing::ValuesIn(kCases));

// Of a key set twice the later value counts; keys that are not texts are left out.
TEST(TextEntriesTest, SortedLastValueWins) {
    // Sets b to 1, a to 2, the one-byte byte string c to 3 and b to 4 in one SETITEMS. The C\x01
    // and the c are separate literals because \x01c would be read as a single hex escape.
    const auto doc = decode_text("}("s + t("b") + "K\x01" + t("a") +
                                 "K\x02"
                                 "C\x01" +
                                 "cK\x03" + t("b") + "K\x04u.");
    ASSERT_TRUE(doc.ok()) << doc.error();
    const auto entries = vmq::pickle::text_entries(*doc, doc->root_node());
    // Four pairs leave two entries: the byte-string key is dropped and the two b pairs become one.
    // The a comes first although b was written first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "a");
    EXPECT_EQ((*doc)[entries[0].second].integer, 2);
    EXPECT_EQ(entries[1].first, "b");
    EXPECT_EQ((*doc)[entries[1].second].integer, 4);
}

TEST(PickleBytesTest, BytesTextAndOthers) {
    Node node;
    node.kind = Kind::bytes;
    node.bytes = "\x01\x02";
    EXPECT_EQ(vmq::pickle::pickle_bytes(node), "\x01\x02");
    node.kind = Kind::text;
    node.bytes = "\u00e9";
    EXPECT_EQ(vmq::pickle::pickle_bytes(node), "\u00e9");
    // The bytes field still holds the é from above; for an inert node it must not be returned.
    node.kind = Kind::inert;
    EXPECT_EQ(vmq::pickle::pickle_bytes(node), "");
}

// Each bound, reached by a stream that is fine under the default ones.
TEST(LimitsTest, EachBoundRefuses) {
    // Ten empty lists are stacked, then nine APPENDs fold each into the one below it. That takes
    // ten stack slots at the peak and ten nodes.
    const std::string lists = std::string(10, ']') + std::string(9, 'a') + ".";
    // Ten open marks, then each TUPLE closes the topmost: the first makes an empty tuple and the
    // others wrap the one before.
    const std::string marks = std::string(10, '(') + std::string(10, 't') + ".";
    // Five MEMOIZE opcodes store the same None under 0 to 4, which makes five memo entries.
    const std::string memo = "N\x94\x94\x94\x94\x94."s;
    for (const std::string& stream : {lists, marks, memo})
        ASSERT_TRUE(decode_text(stream).ok());

    // A bound is the largest count still allowed: ten stacked values fail at 9 and pass at 10.
    EXPECT_FALSE(decode_text(lists, Limits{.max_stack = 9}).ok());
    EXPECT_TRUE(decode_text(lists, Limits{.max_stack = 10}).ok());
    EXPECT_FALSE(decode_text(lists, Limits{.max_nodes = 9}).ok());
    EXPECT_FALSE(decode_text(marks, Limits{.max_marks = 9}).ok());
    EXPECT_TRUE(decode_text(marks, Limits{.max_marks = 10}).ok());
    EXPECT_FALSE(decode_text(memo, Limits{.max_memo = 4}).ok());
    EXPECT_TRUE(decode_text(memo, Limits{.max_memo = 5}).ok());
}

} // namespace
