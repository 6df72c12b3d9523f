/*
 * Decodes a pickle stream into a table of plain nodes without running anything it names. Decoder
 * takes one opcode at a time and works on a stack of node ids, a list of marks and a memo; opcodes
 * for which Python would look up or call code leave inert nodes. Nodes refer to each other by id,
 * so one may be shared by several containers or even contain itself, and a walk over the document
 * must allow for that. Errors travel as Malformed up to decode(), which makes a failed Result of
 * them. pickle_bytes and text_entries then read the finished nodes.
 */
#include "rpa/pickle.h"

#include "common/hex.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace vmq::pickle {
namespace {

// Opcodes of protocols 0 to 5.
namespace op {
constexpr std::uint8_t mark = '(', stop = '.', pop = '0', pop_mark = '1', dup = '2', float_line = 'F',
                       int_line = 'I', binint = 'J', binint1 = 'K', long_line = 'L', binint2 = 'M',
                       none = 'N', persid = 'P', binpersid = 'Q', reduce = 'R', string = 'S', binstring = 'T',
                       short_binstring = 'U', unicode = 'V', binunicode = 'X', append = 'a', build = 'b',
                       global = 'c', dict = 'd', empty_dict = '}', appends = 'e', get = 'g', binget = 'h',
                       inst = 'i', long_binget = 'j', list = 'l', empty_list = ']', obj = 'o', put = 'p',
                       binput = 'q', long_binput = 'r', setitem = 's', tuple = 't', empty_tuple = ')',
                       setitems = 'u', binfloat = 'G', binbytes = 'B', short_binbytes = 'C';
// container_op gets a tuple's size by subtracting tuple1 from the opcode, so tuple1, tuple2 and
// tuple3 must stay consecutive.
constexpr std::uint8_t proto = 0x80, newobj = 0x81, ext1 = 0x82, ext2 = 0x83, ext4 = 0x84, tuple1 = 0x85,
                       tuple2 = 0x86, tuple3 = 0x87, newtrue = 0x88, newfalse = 0x89, long1 = 0x8a,
                       long4 = 0x8b, short_binunicode = 0x8c, binunicode8 = 0x8d, binbytes8 = 0x8e,
                       empty_set = 0x8f, additems = 0x90, frozenset = 0x91, newobj_ex = 0x92,
                       stack_global = 0x93, memoize = 0x94, frame = 0x95, bytearray8 = 0x96,
                       next_buffer = 0x97, readonly_buffer = 0x98;
} // namespace op

constexpr int highest_protocol = 5;

// Thrown inside the decoder only; decode() turns it into its error.
struct Malformed {
    // Points at a string literal in each throw, so nothing has to own the text.
    const char* message;
    // Set where a bound in Limits was hit, not where the bytes are wrong;
    // archive_index_from_pickle words its refusal only in the first case.
    bool over_limits = false;
};

// The range picks the lead byte, and each byte after it carries six bits: U+20AC becomes E2 82 AC.
// Surrogates are encoded like other values, which is_pickle_utf8 accepts. The value must not
// exceed 0x10FFFF; raw_unicode_escape checks that before it calls.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 as Python's pickle reads it ("surrogatepass"): well-formed, except that
// encoded surrogates are allowed.
bool is_pickle_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The count of bytes after the lead byte, the value gathered so far, and the smallest
        // value that needs this length. The last catches overlong forms: C0 80 decodes to 0, which
        // is below 0x80, and is refused.
        int more = 0;
        std::uint32_t cp = 0;
        std::uint32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead byte is still included in end - p, so a remainder equal to more is one byte
        // short.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF)
            return false;
        p += more + 1;
    }
    return true;
}

// Protocol 0's UNICODE argument ("raw-unicode-escape"): bytes are Latin-1, except
// that \uXXXX and \UXXXXXXXX escape, when an odd run of backslashes leads them.
std::string raw_unicode_escape(std::string_view in) {
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '\\') {
            // The cast keeps a byte above 0x7F from turning negative; as Latin-1 it becomes two
            // bytes, E9 for example C3 A9.
            append_utf8(out, static_cast<unsigned char>(in[i++]));
            continue;
        }
        // Backslashes are counted as a run because only an odd one leaves a backslash over to
        // start an escape. That one is dropped and the rest stay unhalved: three backslashes
        // before u0041 give two backslashes and an A.
        size_t run = 0;
        while (i < in.size() && in[i] == '\\')
            ++run, ++i;
        const bool escape = run % 2 == 1 && i < in.size() && (in[i] == 'u' || in[i] == 'U');
        out.append(escape ? run - 1 : run, '\\');
        if (!escape)
            continue;
        const size_t digits = in[i] == 'u' ? 4 : 8;
        ++i;
        // i is at most in.size() here, so the subtraction cannot wrap.
        if (in.size() - i < digits)
            throw Malformed{"truncated \\u escape"};
        std::uint32_t cp = 0;
        for (size_t k = 0; k < digits; ++k) {
            const int v = hex_digit_value(in[i + k]);
            if (v < 0)
                throw Malformed{"truncated \\u escape"};
            cp = (cp << 4) | static_cast<std::uint32_t>(v);
        }
        if (cp > 0x10FFFF)
            throw Malformed{"\\U escape out of range"};
        append_utf8(out, cp);
        i += digits;
    }
    return out;
}

// Protocol 0's STRING argument: a quoted Python 2 literal with its escapes.
std::string string_escape(std::string_view line) {
    // The length is tested first: a lone quote is its own front and back, and the substr below
    // would get a wrapped length.
    if (line.size() < 2 || line.front() != line.back() || (line.front() != '\'' && line.front() != '"'))
        throw Malformed{"STRING argument not quoted"};
    const std::string_view in = line.substr(1, line.size() - 2);
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i == in.size())
            throw Malformed{"trailing \\ in STRING"};
        const char e = in[i++];
        switch (e) {
        case '\n':
            break;
        case '\\':
        case '\'':
        case '"':
            out += e;
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x': {
            if (in.size() - i < 2 || hex_digit_value(in[i]) < 0 || hex_digit_value(in[i + 1]) < 0)
                throw Malformed{"invalid \\x escape"};
            out += static_cast<char>(hex_digit_value(in[i]) * 16 + hex_digit_value(in[i + 1]));
            i += 2;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                // One to three octal digits are taken, up to the first other character. 101 gives
                // 65; 777 is worth 511 and keeps its low eight bits, 255.
                unsigned v = static_cast<unsigned>(e - '0');
                for (int k = 0; k < 2 && i < in.size() && in[i] >= '0' && in[i] <= '7'; ++k)
                    v = v * 8 + static_cast<unsigned>(in[i++] - '0');
                out += static_cast<char>(v & 0xFF);
            } else {
                // An escape that is not known stays in the text with its backslash.
                out += '\\';
                out += e;
            }
        }
    }
    return out;
}

// A decimal integer as protocol 0 writes it (INT, LONG with or without its "L",
// GET and PUT): an optional sign, then digits. Empty when it does not fit 64 bits.
struct LineInt {
    // True with no value beside it means a well-formed number too large for 64 bits. push_line_int
    // makes a big_integer of that, while line_index refuses it.
    bool digits_ok = false;
    std::optional<std::int64_t> value;
};

LineInt parse_line_int(std::string_view s) {
    if (!s.empty() && s.back() == 'L')
        s.remove_suffix(1);
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    std::uint64_t magnitude = 0;
    const std::errc ec = std::from_chars(s.data(), s.data() + s.size(), magnitude).ec;
    // The negative side reaches one further than the positive, so 9223372036854775808 is accepted
    // only after a minus sign.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (ec != std::errc() || magnitude > limit)
        return {true, std::nullopt};
    // Unsigned subtraction wraps to the right bit pattern even for the lowest value, where
    // negating a signed number would overflow.
    return {true, negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude)};
}

// Holds the state of a single decode. run() moves the document out at the end, so an instance
// serves once. The input is a view and the limits a reference, so both must outlive the decoder.
class Decoder {
  public:
    Decoder(std::span<const std::uint8_t> in, const Limits& limits) : in_(in), limits_(limits) {}

    Document run() {
        for (;;) {
            const std::uint8_t code = u8();
            if (code == op::stop)
                break;
            step(code);
        }
        // pop() refuses an empty stack, so a finished document has a root. Other values still on
        // the stack are ignored, and bytes after STOP are not read.
        doc_.root = pop();
        return std::move(doc_);
    }

  private:
    const std::uint8_t* take(std::uint64_t n) {
        // Compared with what is left and not as pos_ + n, because n can come straight from a
        // 64-bit length field and the sum could wrap.
        if (n > in_.size() - pos_)
            throw Malformed{"truncated"};
        const std::uint8_t* p = in_.data() + pos_;
        pos_ += static_cast<size_t>(n);
        return p;
    }
    std::uint8_t u8() { return *take(1); }
    std::uint64_t little_endian(size_t n) {
        const std::uint8_t* p = take(n);
        std::uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= std::uint64_t{p[i]} << (8 * i);
        // The first byte is the lowest, so 34 12 gives 0x1234.
        return v;
    }
    std::uint64_t big_endian8() {
        const std::uint8_t* p = take(8);
        std::uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    std::int32_t signed32() {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(little_endian(4)));
    }
    // A view into the input, not a copy; push_bytes copies it into the node.
    std::string_view counted(std::uint64_t n) { return {reinterpret_cast<const char*>(take(n)), size_t(n)}; }
    // Up to the next line feed, which is consumed but not returned.
    std::string_view line() {
        const auto* start = in_.data() + pos_;
        const void* nl = std::memchr(start, '\n', in_.size() - pos_);
        if (nl == nullptr)
            throw Malformed{"truncated line"};
        const size_t n = static_cast<size_t>(static_cast<const std::uint8_t*>(nl) - start);
        pos_ += n + 1;
        return {reinterpret_cast<const char*>(start), n};
    }

    // Use the reference at once and do not keep it over a make(), which appends to the same
    // container and may move the nodes.
    Node& at(NodeId id) { return doc_.nodes[id]; }
    NodeId make(Kind kind) {
        // The check comes before the node is added, so max_nodes itself is allowed.
        if (doc_.nodes.size() >= limits_.max_nodes)
            throw Malformed{"too many values", true};
        doc_.nodes.emplace_back().kind = kind;
        return static_cast<NodeId>(doc_.nodes.size() - 1);
    }
    void push(NodeId id) {
        // This needs a bound of its own, since DUP and memo fetches push ids that exist already
        // and so never meet the node limit.
        if (stack_.size() >= limits_.max_stack)
            throw Malformed{"stack too deep", true};
        stack_.push_back(id);
    }
    NodeId push_new(Kind kind) {
        const NodeId id = make(kind);
        push(id);
        return id;
    }
    void push_integer(std::int64_t v) { at(push_new(Kind::integer)).integer = v; }
    void push_bytes(Kind kind, std::string_view bytes) { at(push_new(kind)).bytes.assign(bytes); }
    void push_text(std::string_view utf8) {
        // Checked before a node is made, so a text node holds only bytes that passed.
        if (!is_pickle_utf8(utf8))
            throw Malformed{"text is not UTF-8"};
        push_bytes(Kind::text, utf8);
    }

    // Values above the innermost mark are all an opcode may reach.
    void need(size_t n) const {
        // A mark is a stack height, and values below it cannot be popped while it is open. The
        // height is therefore never less than the floor, and the subtraction does not wrap.
        const size_t floor = marks_.empty() ? 0 : marks_.back();
        if (stack_.size() - floor < n)
            throw Malformed{"stack underflow"};
    }
    NodeId pop() {
        need(1);
        const NodeId id = stack_.back();
        stack_.pop_back();
        return id;
    }
    NodeId top() const {
        need(1);
        return stack_.back();
    }
    void open_mark() {
        if (marks_.size() >= limits_.max_marks)
            throw Malformed{"marks nest too deep", true};
        // The mark takes no slot on the stack. Opened over two values it is 2, and pop_mark later
        // takes everything from index 2 on.
        marks_.push_back(stack_.size());
    }
    // The values above the innermost mark, which is closed.
    std::vector<NodeId> pop_mark() {
        if (marks_.empty())
            throw Malformed{"no mark"};
        const size_t m = marks_.back();
        marks_.pop_back();
        // Copied in the order pushed, which is the order of a tuple's or list's items and of the
        // alternating keys and values of a dict.
        std::vector<NodeId> items(stack_.begin() + static_cast<std::ptrdiff_t>(m), stack_.end());
        stack_.resize(m);
        return items;
    }
    void push_container(Kind kind, std::vector<NodeId> items) { at(push_new(kind)).items = std::move(items); }
    void push_tuple_of(size_t n) {
        need(n);
        std::vector<NodeId> items(stack_.end() - static_cast<std::ptrdiff_t>(n), stack_.end());
        stack_.resize(stack_.size() - n);
        push_container(Kind::tuple, std::move(items));
    }

    // Adding to what Python would have built by calling code does nothing here.
    void add_items(Kind kind, const std::vector<NodeId>& items) {
        // The callers have taken the items off already, so the top is the container. It stays
        // there, and as it is changed in place, other references to the same node see the new
        // items.
        Node& target = at(top());
        if (target.kind == Kind::inert)
            return;
        if (target.kind != kind)
            throw Malformed{"items added to a value of another kind"};
        if (kind == Kind::dict && items.size() % 2 != 0)
            throw Malformed{"odd number of dict items"};
        // Dict keys are not compared here: one set twice is stored twice, and text_entries keeps
        // the later.
        target.items.insert(target.items.end(), items.begin(), items.end());
    }
    // popped counts the values above the one to replace. For REDUCE it is 1: the arguments go and
    // the callable's slot gets a new inert node. The callable's own node is left alone, so a memo
    // entry for it still holds what it held.
    void replace_top_with_inert(size_t popped) {
        need(popped + 1);
        stack_.resize(stack_.size() - popped);
        stack_.back() = make(Kind::inert);
    }

    void memo_put(std::uint64_t index) {
        // The value is only looked at and stays on the stack.
        const NodeId id = top();
        const auto [it, added] = memo_.try_emplace(index, id);
        if (!added) {
            it->second = id;
            return;
        }
        // Tested after the insertion, so max_memo entries are allowed and the next is refused.
        // Storing again under a known index adds nothing and returns earlier.
        if (memo_.size() > limits_.max_memo)
            throw Malformed{"memo too large", true};
    }
    void memo_get(std::uint64_t index) {
        const auto it = memo_.find(index);
        if (it == memo_.end())
            throw Malformed{"memo key missing"};
        push(it->second);
    }
    std::uint64_t line_index() {
        const LineInt v = parse_line_int(line());
        // An absent value covers both a malformed number and one beyond 64 bits.
        if (!v.value || *v.value < 0)
            throw Malformed{"bad memo index"};
        return static_cast<std::uint64_t>(*v.value);
    }

    // Two's complement, little-endian: a 64-bit integer when it fits.
    void push_long(std::string_view bytes) {
        const size_t n = bytes.size();
        if (n == 0) {
            push_integer(0);
            return;
        }
        const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
        const bool negative = (byte(n - 1) & 0x80) != 0;
        const std::uint8_t fill = negative ? 0xFF : 0x00;
        // Starting from the sign's fill extends short numbers: the single byte FF stays -1, while
        // FF 00 has a clear top bit and becomes 255.
        std::uint64_t v = negative ? ~std::uint64_t{0} : 0;
        for (size_t i = 0; i < std::min<size_t>(n, 8); ++i) {
            v &= ~(std::uint64_t{0xFF} << (8 * i));
            v |= std::uint64_t{byte(i)} << (8 * i);
        }
        // The number fits when bit 63 agrees with its sign and the bytes past the eighth are mere
        // fill. Eight times FF and then 00 is positive but has bit 63 set, so it does not fit.
        bool fits = ((v >> 63) != 0) == negative;
        for (size_t i = 8; i < n && fits; ++i)
            fits = byte(i) == fill;
        if (!fits) {
            // Only the kind is recorded; the digits are dropped.
            push_new(Kind::big_integer);
            return;
        }
        push_integer(static_cast<std::int64_t>(v));
    }
    void push_line_int(std::string_view text) {
        const LineInt v = parse_line_int(text);
        if (!v.digits_ok)
            throw Malformed{"bad integer"};
        if (v.value)
            push_integer(*v.value);
        else
            push_new(Kind::big_integer);
    }
    void push_float(double v) { at(push_new(Kind::floating)).floating = v; }

    // One opcode. Each group below answers false for an opcode that is not its own.
    void step(std::uint8_t code) {
        if (stack_op(code) || number_op(code) || text_op(code) || container_op(code) || memo_op(code) ||
            python_op(code))
            return;
        throw Malformed{"unknown opcode"};
    }

    // The stack and its marks, and the framing of the stream.
    bool stack_op(std::uint8_t code) {
        switch (code) {
        case op::proto:
            if (u8() > highest_protocol)
                throw Malformed{"unsupported protocol"};
            return true;
        case op::frame:
            // Frames only group opcodes for reading ahead; the length must be there.
            if (little_endian(8) > in_.size() - pos_)
                throw Malformed{"truncated frame"};
            return true;
        case op::mark:
            open_mark();
            return true;
        case op::pop:
            // With nothing above the innermost mark, POP takes away the mark itself; if there is
            // no mark either, pop_mark throws.
            if (!stack_.empty() && stack_.size() > (marks_.empty() ? 0 : marks_.back()))
                stack_.pop_back();
            else
                pop_mark();
            return true;
        case op::pop_mark:
            pop_mark();
            return true;
        case op::dup:
            // The same id is pushed again, so both slots name one node and a change made through
            // either shows in both.
            push(top());
            return true;
        default:
            return false;
        }
    }

    // None, booleans, integers and floats.
    bool number_op(std::uint8_t code) {
        switch (code) {
        case op::none:
            push_new(Kind::none);
            return true;
        case op::newtrue:
        case op::newfalse:
            at(push_new(Kind::boolean)).integer = code == op::newtrue ? 1 : 0;
            return true;
        case op::int_line: {
            const std::string_view text = line();
            // INT also carries booleans, told apart only by the leading zero: 01 is true, while 1
            // is the integer one. The text must be compared before it is parsed, as both have the
            // same value.
            if (text == "00" || text == "01") {
                at(push_new(Kind::boolean)).integer = text == "01" ? 1 : 0;
                return true;
            }
            push_line_int(text);
            return true;
        }
        case op::long_line:
            push_line_int(line());
            return true;
        case op::binint:
            // Signed, unlike the two shorter forms below: four bytes FF are -1 here, whereas a
            // single FF in BININT1 is 255.
            push_integer(signed32());
            return true;
        case op::binint1:
            push_integer(u8());
            return true;
        case op::binint2:
            push_integer(static_cast<std::int64_t>(little_endian(2)));
            return true;
        case op::long1:
            push_long(counted(u8()));
            return true;
        case op::long4: {
            const std::int32_t n = signed32();
            // Tested before the cast, which would turn -1 into a huge length that take() reports
            // as truncated.
            if (n < 0)
                throw Malformed{"negative length"};
            push_long(counted(static_cast<std::uint64_t>(n)));
            return true;
        }
        case op::float_line: {
            const std::string_view text = line();
            double v = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The number must use up the whole line, so text after it is refused, as is a value
            // out of a double's range.
            if (ec != std::errc() || end != text.data() + text.size())
                throw Malformed{"bad float"};
            push_float(v);
            return true;
        }
        case op::binfloat:
            // The float is stored with its highest byte first, against the order of the integers
            // and lengths: 3F F0 and six zero bytes are 1.0.
            push_float(std::bit_cast<double>(big_endian8()));
            return true;
        default:
            return false;
        }
    }

    // Byte strings and texts.
    bool text_op(std::uint8_t code) {
        switch (code) {
        case op::string:
            // These strings stay bytes, since the stream does not say how they are encoded.
            // text_entries therefore passes over a dict key stored this way.
            push_bytes(Kind::bytes, string_escape(line()));
            return true;
        case op::binstring: {
            const std::int32_t n = signed32();
            if (n < 0)
                throw Malformed{"negative length"};
            push_bytes(Kind::bytes, counted(static_cast<std::uint64_t>(n)));
            return true;
        }
        case op::short_binstring:
        case op::short_binbytes:
            push_bytes(Kind::bytes, counted(u8()));
            return true;
        case op::binbytes:
            push_bytes(Kind::bytes, counted(little_endian(4)));
            return true;
        case op::binbytes8:
        case op::bytearray8:
            push_bytes(Kind::bytes, counted(little_endian(8)));
            return true;
        case op::unicode:
            push_text(raw_unicode_escape(line()));
            return true;
        case op::short_binunicode:
            push_text(counted(u8()));
            return true;
        case op::binunicode:
            push_text(counted(little_endian(4)));
            return true;
        case op::binunicode8:
            push_text(counted(little_endian(8)));
            return true;
        case op::next_buffer:
            // The opcode refers to data handed over beside the stream, and decode() takes no such
            // input.
            throw Malformed{"out-of-band buffer"};
        case op::readonly_buffer:
            // Called only for its check that there is a value; that the buffer is read-only is not
            // recorded.
            top();
            return true;
        default:
            return false;
        }
    }

    // Tuples, lists, dicts and sets.
    bool container_op(std::uint8_t code) {
        switch (code) {
        case op::empty_tuple:
            push_new(Kind::tuple);
            return true;
        case op::tuple1:
        case op::tuple2:
        case op::tuple3:
            // 0x86 less 0x85 plus 1 gives 2 for TUPLE2.
            push_tuple_of(code - op::tuple1 + 1u);
            return true;
        case op::tuple:
            push_container(Kind::tuple, pop_mark());
            return true;
        case op::empty_list:
            push_new(Kind::list);
            return true;
        case op::list:
            push_container(Kind::list, pop_mark());
            return true;
        case op::append: {
            const NodeId item = pop();
            add_items(Kind::list, {item});
            return true;
        }
        case op::appends: {
            const std::vector<NodeId> items = pop_mark();
            add_items(Kind::list, items);
            return true;
        }
        case op::empty_dict:
            push_new(Kind::dict);
            return true;
        case op::dict: {
            std::vector<NodeId> items = pop_mark();
            // add_items has the same check, but a new dict does not pass through it.
            if (items.size() % 2 != 0)
                throw Malformed{"odd number of dict items"};
            push_container(Kind::dict, std::move(items));
            return true;
        }
        case op::setitem: {
            // Three with the dict itself, so a missing dict is found before the pair is popped.
            need(3);
            // The value was pushed last and comes off first; the pair is stored key first, as
            // text_entries expects.
            const NodeId value = pop();
            const NodeId key = pop();
            add_items(Kind::dict, {key, value});
            return true;
        }
        case op::setitems: {
            const std::vector<NodeId> items = pop_mark();
            add_items(Kind::dict, items);
            return true;
        }
        case op::empty_set:
            push_new(Kind::set);
            return true;
        case op::additems: {
            const std::vector<NodeId> items = pop_mark();
            add_items(Kind::set, items);
            return true;
        }
        case op::frozenset:
            // Frozen sets and plain ones share a kind, so the difference is lost.
            push_container(Kind::set, pop_mark());
            return true;
        default:
            return false;
        }
    }

    // The memo: values stored by index and fetched again.
    bool memo_op(std::uint8_t code) {
        switch (code) {
        case op::put:
            memo_put(line_index());
            return true;
        case op::binput:
            memo_put(u8());
            return true;
        case op::long_binput:
            memo_put(little_endian(4));
            return true;
        case op::memoize:
            // The count of entries serves as the next index, so the first value memoised gets 0
            // and the second 1.
            memo_put(memo_.size());
            return true;
        case op::get:
            memo_get(line_index());
            return true;
        case op::binget:
            memo_get(u8());
            return true;
        case op::long_binget:
            memo_get(little_endian(4));
            return true;
        default:
            return false;
        }
    }

    // Opcodes that would look up or call code in Python: each leaves an inert node.
    bool python_op(std::uint8_t code) {
        switch (code) {
        case op::global:
            // The module and the name each take a line. They are read past, since they would
            // otherwise be taken for opcodes.
            line();
            line();
            push_new(Kind::inert);
            return true;
        case op::stack_global:
            // Module and name are on the stack here: one is dropped and the other's slot becomes
            // inert.
            replace_top_with_inert(1);
            return true;
        case op::ext1:
            u8();
            push_new(Kind::inert);
            return true;
        case op::ext2:
            little_endian(2);
            push_new(Kind::inert);
            return true;
        case op::ext4:
            little_endian(4);
            push_new(Kind::inert);
            return true;
        case op::persid:
            line();
            push_new(Kind::inert);
            return true;
        case op::binpersid:
            replace_top_with_inert(0);
            return true;
        case op::reduce:
        case op::newobj:
            replace_top_with_inert(1);
            return true;
        case op::newobj_ex:
            // Class, arguments and keyword arguments, three values, become one inert node.
            replace_top_with_inert(2);
            return true;
        case op::build: {
            // The object takes the state in Python; here it becomes inert where it
            // stands, so every reference to it (memo, containers) sees the change.
            pop();
            Node& target = at(top());
            target = Node{};
            target.kind = Kind::inert;
            return true;
        }
        case op::obj: {
            const std::vector<NodeId> args = pop_mark();
            // The class is the first value above the mark, with its arguments after it, so an
            // empty list means it is missing.
            if (args.empty())
                throw Malformed{"OBJ without a class"};
            push_new(Kind::inert);
            return true;
        }
        case op::inst:
            line();
            line();
            // The arguments lie above the mark and are dropped with it; a stream without a mark is
            // refused.
            pop_mark();
            push_new(Kind::inert);
            return true;
        default:
            return false;
        }
    }

    std::span<const std::uint8_t> in_;
    // At most in_.size(), on which the subtractions in take(), line() and the frame check rely.
    size_t pos_ = 0;
    const Limits& limits_;
    Document doc_;
    std::vector<NodeId> stack_;
    std::vector<size_t> marks_;
    std::unordered_map<std::uint64_t, NodeId> memo_;
};

} // namespace

Result<Document> decode(std::span<const std::uint8_t> bytes, const Limits& limits, bool* over_limits) {
    try {
        return Decoder(bytes, limits).run();
    } catch (const Malformed& e) {
        // Written on failure only, so the caller must set the flag to false beforehand.
        if (over_limits != nullptr)
            *over_limits = e.over_limits;
        return fail(std::string("pickle: ") + e.message);
    }
}

// The view points into the node and lasts no longer than it. An empty answer may mean an empty
// string or a node of another kind.
std::string_view pickle_bytes(const Node& node) {
    if (node.kind == Kind::bytes || node.kind == Kind::text)
        return node.bytes;
    return {};
}

std::vector<std::pair<std::string_view, NodeId>> text_entries(const Document& doc, const Node& dict) {
    // The names are views into the document's nodes, so the document must outlive the list.
    std::vector<std::pair<std::string_view, NodeId>> entries;
    if (dict.kind != Kind::dict)
        return entries;
    entries.reserve(dict.items.size() / 2);
    for (size_t i = 0; i + 1 < dict.items.size(); i += 2) {
        const Node& key = doc[dict.items[i]];
        // Keys of other kinds are left out together with their values.
        if (key.kind == Kind::text)
            entries.emplace_back(key.bytes, dict.items[i + 1]);
    }
    // Stable, so that of equal keys the one set last comes last and is kept.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Of each run of equal names only the last entry is moved forward, and kept never overtakes i,
    // so nothing unread is overwritten. Keys a, a, b with the values 1, 2, 3 leave a with 2 and b
    // with 3.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first)
            continue;
        entries[kept++] = entries[i];
    }
    entries.resize(kept);
    return entries;
}

} // namespace vmq::pickle
