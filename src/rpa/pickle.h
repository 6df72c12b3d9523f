#pragma once
// A Python pickle decoder that never runs anything: it builds a tree of plain
// values. What would call code in Python (GLOBAL, STACK_GLOBAL, REDUCE, BUILD,
// NEWOBJ, OBJ, INST, extensions, persistent ids) gives an inert value instead.
//
// The tree is a flat array of nodes that refer to one another by index, as the
// pickle's own memo does: shared and even cyclic values cost nothing extra, and
// the tree is freed without walking it, however deep it nests.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmq::pickle {

enum class Kind : std::uint8_t {
    none,
    boolean,
    integer,     // fits in 64 signed bits
    big_integer, // does not; its value is not kept
    floating,
    bytes, // bytes, bytearray and the old single-byte string form
    text,  // a unicode string, as UTF-8
    list,
    tuple,
    set,
    dict,
    inert, // whatever Python would have built by calling code
};

using NodeId = std::uint32_t;

struct Node {
    Kind kind = Kind::none;
    std::int64_t integer = 0; // boolean (0 or 1) and integer
    double floating = 0;
    std::string bytes;         // bytes and text
    std::vector<NodeId> items; // list, tuple, set; a dict's keys and values alternate
};

struct Document {
    std::vector<Node> nodes;
    NodeId root = 0;

    const Node& operator[](NodeId id) const { return nodes[id]; }
    const Node& root_node() const { return nodes[root]; }
};

// Outside bytes must not buy unbounded memory or work.
struct Limits {
    std::size_t max_nodes = std::size_t{1} << 22;
    std::size_t max_stack = std::size_t{1} << 20;
    std::size_t max_memo = std::size_t{1} << 22;
    std::size_t max_marks = 4096; // MARKs open at once: how deep marked groups nest
};

// The value of the pickle that starts the bytes; bytes after its STOP are ignored.
// Errors name the fault ("pickle: ..."), for diagnosis only; `over_limits` (when
// given) tells a pickle stopped by the limits from a damaged one.
Result<Document> decode(std::span<const std::uint8_t> bytes, const Limits& limits = {},
                        bool* over_limits = nullptr);

// A byte string unchanged, a text as its UTF-8 bytes, any other value as no bytes.
std::string_view pickle_bytes(const Node& node);

// The entries of a dict whose keys are texts, in ascending byte order of the keys.
// A key given twice keeps the value given last, as a Python dict does.
std::vector<std::pair<std::string_view, NodeId>> text_entries(const Document& doc, const Node& dict);

} // namespace vmq::pickle
