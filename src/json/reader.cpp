/*
 * Walks JSON text with a single cursor and yields keys, strings and numbers without building a
 * tree. Typed readers step through containers with enter, next_element or next_member, colon and
 * leave, while skip_value passes over a whole value using the same token code with decoding off. A
 * failing step stores its message and byte offset through fail_at and returns false, which callers
 * hand straight up. Only error() turns that offset into a line and column. Strings without escapes
 * are viewed in the input; those with escapes are assembled in key_buffer_, which the next such
 * string overwrites.
 */
#include "json/reader.h"

#include "common/hex.h"
#include "common/utf8.h"
#include "json/messages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace vmq::json {
namespace {

constexpr const char* control_message = "control character (\\u0000-\\u001F) found while parsing a string";

// Bytes that end the plain run of a text: the quote, the backslash, control bytes.
constexpr std::array<bool, 256> string_stops = [] {
    // Indexed by the byte as unsigned char. Bytes from 0x80 up stay false, so UTF-8 sequences
    // count as plain text.
    std::array<bool, 256> t{};
    for (int i = 0; i < 0x20; ++i)
        t[i] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

// Multiplying by ones repeats a byte in all 8 lanes: ones * 0x22 is 0x2222222222222222. highs
// keeps the top bit of each lane.
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// memcpy allows any alignment, which reading through a cast pointer would not. The caller must
// have 8 bytes left.
std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether any of the 8 bytes is a quote, a backslash or a control byte.
bool has_string_stop(std::uint64_t w) {
    // Subtracting 1 sets the top bit of a zero lane, and ~x drops lanes that had it set before. A
    // borrow can wrongly flag a higher lane, but only above a lane that is truly zero, so the
    // answer for the whole word is exact.
    auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return ((w - ones * 0x20) & ~w & highs) | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Splits the code point into groups of 6 bits behind a lead byte that tells the length. U+20AC
// takes three bytes: 0xE0 | 0x02, 0x80 | 0x02, 0x80 | 0x2C, so E2 82 AC. Surrogates are not tested
// here; escape() pairs or refuses them first.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Parses the digits of [p, end) into a u64; false on overflow.
bool parse_u64(const char* p, const char* end, std::uint64_t& out) {
    std::uint64_t v = 0;
    for (; p != end; ++p) {
        auto d = static_cast<std::uint64_t>(*p - '0');
        // Tested before multiplying, because a u64 wraps silently. After 1844674407370955161 a
        // digit 5 still fits and gives the largest u64, while 6 lowers the bound by one and is
        // refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// Whether a float that does not fit is too large (not too small): the decimal
// exponent of its first significant digit is positive. Saturating arithmetic
// keeps absurd exponents from overflowing.
bool too_large(const char* int_begin, const char* int_end, const char* frac_begin, const char* frac_end,
               const char* exp_begin, const char* exp_end) {
    long long e = 0;
    bool negative_exp = false;
    if (exp_begin != exp_end && (*exp_begin == '+' || *exp_begin == '-')) {
        negative_exp = *exp_begin == '-';
        ++exp_begin;
    }
    constexpr long long cap = 1'000'000'000'000LL;
    // Stopping at the cap keeps e below ten times the cap, so negating it or adding a digit
    // position cannot overflow.
    for (const char* p = exp_begin; p != exp_end && e < cap; ++p)
        e = e * 10 + (*p - '0');
    if (negative_exp)
        e = -e;
    // The exponent of an integer digit is the number of digits after it: 1e400 gives 0 + 400, too
    // large, and 1e-400 gives -400, too small.
    for (const char* p = int_begin; p != int_end; ++p) {
        if (*p != '0')
            return (int_end - p - 1) + e > 0;
    }
    // The first place after the point counts as -1, so 0.001e400 gives -3 + 400 = 397.
    for (const char* p = frac_begin; p != frac_end; ++p) {
        if (*p != '0')
            return -(p - frac_begin + 1) + e > 0;
    }
    return false;
}

} // namespace

// The constant false lets callers fail in one return statement. A second failure would replace the
// first, so reading must stop on false.
bool Reader::fail_at(std::string message, std::ptrdiff_t point) {
    message_ = std::move(message);
    point_ = point;
    return false;
}

std::string Reader::error() const {
    std::size_t line = 1;
    // Starting at -1 puts the first byte in column 1 and a point of -1 in column 0. Columns count
    // bytes, not characters.
    std::ptrdiff_t line_start = -1; // offset of the line feed before the line
    for (std::ptrdiff_t i = 0; i < point_; ++i) {
        if (begin_[i] == '\n') {
            ++line;
            line_start = i;
        }
    }
    return message_ + " at line " + std::to_string(line) + " column " + std::to_string(point_ - line_start);
}

// The count starts at 128 and is refused at 1, so 127 containers can be open and the 128th fails,
// with the error on its bracket. The bracket is taken unchecked, so the caller must have peeked at
// it.
bool Reader::enter() {
    if (depth_left_ == 1)
        return fail_at("recursion limit exceeded", offset());
    --depth_left_;
    ++cur_;
    return true;
}

// While first is true no comma is looked for. In "[,1]" more comes back true, and the comma is
// refused by whoever reads the value.
bool Reader::next_element(bool& first, bool& more) {
    int c = peek();
    if (c < 0)
        return fail_at("EOF while parsing a list", end_ - begin_ - 1);
    if (c == ']') {
        ++cur_;
        more = false;
        return true;
    }
    if (!first) {
        if (c != ',')
            return fail_at("expected `,` or `]`", offset());
        // A value is due after the comma, so the end of the text is now a missing value, not an
        // unfinished list.
        ++cur_;
        c = peek();
        if (c < 0)
            return eof_value();
        if (c == ']')
            return fail_at("trailing comma", offset());
    }
    first = false;
    more = true;
    return true;
}

bool Reader::next_member(bool& first, bool& more, std::string_view& key) {
    return member_key(first, more, key, true);
}

// Follows the steps of next_element, then takes the key. With decode off, a key with escapes
// leaves the view unset, so skip_value ignores it.
bool Reader::member_key(bool& first, bool& more, std::string_view& key, bool decode) {
    int c = peek();
    if (c < 0)
        return fail_at("EOF while parsing an object", end_ - begin_ - 1);
    if (c == '}') {
        ++cur_;
        more = false;
        return true;
    }
    if (!first) {
        if (c != ',')
            return fail_at("expected `,` or `}`", offset());
        ++cur_;
        c = peek();
        if (c < 0)
            return eof_value();
        if (c == '}')
            return fail_at("trailing comma", offset());
    }
    // string_token takes its first byte unchecked, so the quote must be certain here.
    if (c != '"')
        return fail_at("key must be a string", offset());
    first = false;
    more = true;
    return string_token(key, decode);
}

bool Reader::colon() {
    int c = peek();
    if (c < 0)
        return fail_at("EOF while parsing an object", end_ - begin_ - 1);
    if (c != ':')
        return fail_at("expected `:`", offset());
    ++cur_;
    return true;
}

bool Reader::read_string(std::string& out) {
    std::string_view view;
    if (!string_token(view, true))
        return false;
    // Copied out, since a later string with escapes would overwrite key_buffer_ under the view.
    out.assign(view);
    return true;
}

// Works run by run: plain bytes up to a stop, then a quote, an escape or a refusal. For a\nb the
// run "a" is appended, escape() adds the line feed, and "b" is appended at the closing quote.
bool Reader::string_token(std::string_view& view, bool decode) {
    ++cur_; // the opening quote
    const char* run = cur_;
    bool escaped = false;
    for (;;) {
        // Jumps 8 bytes while none is a stop. The byte loop below finds the exact stop and covers
        // the last bytes, where load8 would read past the end.
        while (end_ - cur_ >= 8 && !has_string_stop(load8(cur_)))
            cur_ += 8;
        while (cur_ != end_ && !string_stops[static_cast<unsigned char>(*cur_)])
            ++cur_;
        if (cur_ == end_)
            return fail_at("EOF while parsing a string", end_ - begin_ - 1);
        char c = *cur_;
        if (c == '"') {
            if (!escaped) {
                view = std::string_view(run, static_cast<std::size_t>(cur_ - run));
            } else if (decode) {
                key_buffer_.append(run, cur_);
                view = key_buffer_;
            }
            ++cur_;
            // Checks the resolved text as a whole once the closing quote is taken, so the error
            // points at that quote. Skipped strings do not get this check.
            if (decode && !is_valid_utf8(view))
                return fail_at("invalid unicode code point", offset() - 1);
            return true;
        }
        // Only control bytes are left here, such as a raw line feed, which JSON accepts only in
        // escaped form.
        if (c != '\\')
            return fail_at(control_message, offset());
        if (decode) {
            // Cleared at the first escape only; clearing at each one would lose the runs gathered
            // so far.
            if (!escaped)
                key_buffer_.clear();
            key_buffer_.append(run, cur_);
        }
        escaped = true;
        ++cur_;
        if (!escape(decode))
            return false;
        run = cur_;
    }
}

// Four digits give at most 0xFFFF: 00e9 becomes 233. An error points at the first byte that is not
// a hex digit.
bool Reader::hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (cur_ == end_)
            return fail_at("EOF while parsing a string", end_ - begin_ - 1);
        int h = hex_digit_value(*cur_);
        if (h < 0)
            return fail_at("invalid escape", offset());
        out = out * 16 + static_cast<unsigned>(h);
        ++cur_;
    }
    return true;
}

bool Reader::escape(bool decode) {
    if (cur_ == end_)
        return fail_at("EOF while parsing a string", end_ - begin_ - 1);
    char c = *cur_++;
    char plain = 0;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        plain = c;
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u':
        break;
    default:
        return fail_at("invalid escape", offset() - 1);
    }
    if (plain != 0) {
        if (decode)
            key_buffer_.push_back(plain);
        return true;
    }
    unsigned cp = 0;
    if (!hex4(cp))
        return false;
    // A skipped text needs well-formed escapes only.
    if (!decode)
        return true;
    // A low half cannot open a pair. The error points at its last hex digit.
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        return fail_at("lone leading surrogate in hex escape", offset() - 1);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
            if (cur_ == end_)
                return fail_at("EOF while parsing a string", end_ - begin_ - 1);
            if (*cur_ != expected)
                return fail_at("unexpected end of hex escape", offset());
            ++cur_;
        }
        unsigned low = 0;
        if (!hex4(low))
            return false;
        if (low < 0xDC00 || low > 0xDFFF)
            return fail_at("lone leading surrogate in hex escape", offset() - 1);
        // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(key_buffer_, cp);
    return true;
}

bool Reader::read_number(Number& out) {
    return scan_number(&out);
}

// Checks the grammar while noting where the digits lie, then converts. A null out stops after the
// grammar, so a skipped 1e999 passes. The byte that ends the number is left for the next read to
// judge.
bool Reader::scan_number(Number* out) {
    const char* start = cur_;
    bool negative = *cur_ == '-';
    if (negative)
        ++cur_;
    if (cur_ == end_)
        return eof_value();
    const char* int_begin = cur_;
    // A leading zero must stand alone: 01 is refused at the 1.
    if (*cur_ == '0') {
        ++cur_;
        if (cur_ != end_ && is_digit(*cur_))
            return fail_at("invalid number", offset());
    } else if (is_digit(*cur_)) {
        while (cur_ != end_ && is_digit(*cur_))
            ++cur_;
    } else {
        return fail_at("invalid number", offset());
    }
    const char* int_end = cur_;
    // An empty range stands for a missing part, which too_large relies on. The exponent range
    // includes its sign.
    const char* frac_begin = cur_;
    const char* frac_end = cur_;
    const char* exp_begin = cur_;
    const char* exp_end = cur_;
    bool is_float = false;
    if (cur_ != end_ && *cur_ == '.') {
        is_float = true;
        ++cur_;
        if (cur_ == end_)
            return eof_value();
        if (!is_digit(*cur_))
            return fail_at("invalid number", offset());
        frac_begin = cur_;
        while (cur_ != end_ && is_digit(*cur_))
            ++cur_;
        frac_end = cur_;
    }
    if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
        is_float = true;
        ++cur_;
        exp_begin = cur_;
        if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-'))
            ++cur_;
        if (cur_ == end_)
            return eof_value();
        if (!is_digit(*cur_))
            return fail_at("invalid number", offset());
        while (cur_ != end_ && is_digit(*cur_))
            ++cur_;
        exp_end = cur_;
    }
    if (out == nullptr)
        return true;

    // Integers that fit stay exact. The rest become doubles: 18446744073709551616, anything below
    // -2^63, and -0, whose sign only a double can hold.
    if (!is_float) {
        std::uint64_t magnitude = 0;
        if (parse_u64(int_begin, int_end, magnitude)) {
            if (!negative) {
                out->kind = Number::Kind::u64;
                out->u = magnitude;
                return true;
            }
            constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
            if (magnitude != 0 && magnitude <= min_magnitude) {
                out->kind = Number::Kind::i64;
                // Unsigned subtraction wraps, so even -9223372036854775808 is negated without
                // signed overflow.
                out->i = static_cast<std::int64_t>(0 - magnitude);
                return true;
            }
        }
    }
    // The grammar is checked above, so from_chars sees only JSON forms.
    double value = 0;
    auto [end, ec] = std::from_chars(start, cur_, value);
    // This code covers both ends of the range and leaves value unset. 1e400 is refused at its last
    // byte, while 1e-400 becomes a zero that keeps its sign.
    if (ec == std::errc::result_out_of_range) {
        if (too_large(int_begin, int_end, frac_begin, frac_end, exp_begin, exp_end))
            return fail_at("number out of range", offset() - 1);
        value = negative ? -0.0 : 0.0;
    }
    out->kind = Number::Kind::f64;
    out->f = value;
    return true;
}

// What follows the word is not checked. In "truex" the x is left over, and finish() would refuse
// it as trailing characters.
bool Reader::read_literal(std::string_view word) {
    for (char expected : word) {
        if (cur_ == end_)
            return eof_value();
        if (*cur_ != expected)
            return fail_at("expected ident", offset());
        ++cur_;
    }
    return true;
}

// c is the byte peek() returned, still untaken. Brackets are handled by skip_value before this
// call.
bool Reader::skip_scalar(int c) {
    std::string_view ignored;
    switch (c) {
    case '"':
        return string_token(ignored, false);
    case 't':
        return read_literal("true");
    case 'f':
        return read_literal("false");
    case 'n':
        return read_literal("null");
    case -1:
        return eof_value();
    default:
        if (c == '-' || is_digit(static_cast<char>(c)))
            return scan_number(nullptr);
        return fail_at("expected value", offset());
    }
}

// The probe has its own cursor and error, so a broken array only ends the count. [1,2,3] is 7
// bytes long: min_text 1 gives 3, min_text 4 gives 7 / 4 = 1. The result can be below the real
// count, so it suits a reservation, not a loop bound.
std::size_t Reader::count_elements(std::size_t min_text) const {
    Reader probe(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
    probe.cur_ = cur_;
    if (probe.peek() != '[')
        return 0;
    // Stepping over the bracket without enter() uses up no nesting level.
    const char* const start = probe.cur_++;
    std::size_t count = 0;
    bool first = true;
    for (;;) {
        bool more = false;
        if (!probe.next_element(first, more) || !more || !probe.skip_value())
            break;
        ++count;
    }
    const auto text = static_cast<std::size_t>(probe.cur_ - start);
    return std::min(count, text / std::max<std::size_t>(min_text, 1));
}

// The outer loop starts a value, the inner one closes what ends after it. For [[1],2] both
// brackets are pushed, 1 is read, the inner list is popped, the comma sends control back for 2,
// and the last bracket empties the stack.
bool Reader::skip_value() {
    // Open containers, innermost last; a heap stack so depth costs no recursion.
    std::string open;
    for (;;) {
        int c = peek();
        bool first = true;
        bool more = false;
        std::string_view key;
        if (c == '[') {
            ++cur_;
            if (!next_element(first, more))
                return false;
            // An empty container is not pushed: its closing bracket is already taken, so it counts
            // as a complete value.
            if (more) {
                open.push_back('[');
                continue;
            }
        } else if (c == '{') {
            ++cur_;
            if (!member_key(first, more, key, false))
                return false;
            if (more) {
                if (!colon())
                    return false;
                open.push_back('{');
                continue;
            }
        } else if (!skip_scalar(c)) {
            return false;
        }
        // A value is complete: close every container that ends here.
        for (;;) {
            if (open.empty())
                return true;
            // A value has just ended inside this container, so a comma or the closing bracket must
            // follow.
            first = false;
            if (open.back() == '[') {
                if (!next_element(first, more))
                    return false;
            } else if (!member_key(first, more, key, false) || (more && !colon())) {
                return false;
            }
            if (more)
                break;
            open.pop_back();
        }
    }
}

// Returns false on every path; the caller learns which error it was from error().
bool Reader::type_error(std::string_view expected) {
    int c = peek();
    std::string found;
    switch (c) {
    case -1:
        return eof_value();
    case '[':
        // The bracket is not taken, so this points at the byte before it, or -1 when it opens the
        // text.
        return fail_at("invalid type: sequence, expected " + std::string(expected), offset() - 1);
    case '{':
        return fail_at("invalid type: map, expected " + std::string(expected), offset() - 1);
    case '"': {
        std::string text;
        if (!read_string(text))
            return false;
        found = unexpected_text(text);
        break;
    }
    case 't':
    case 'f':
        if (!read_literal(c == 't' ? "true" : "false"))
            return false;
        found = c == 't' ? "boolean `true`" : "boolean `false`";
        break;
    case 'n':
        if (!read_literal("null"))
            return false;
        found = "null";
        break;
    default: {
        if (c != '-' && !is_digit(static_cast<char>(c)))
            return fail_at("expected value", offset());
        Number n;
        if (!read_number(n))
            return false;
        found = unexpected_number(n);
    }
    }
    // The scalar has been taken, so the error points at its last byte.
    return fail_at("invalid type: " + found + ", expected " + std::string(expected), offset() - 1);
}

bool Reader::finish() {
    if (peek() >= 0)
        return fail_at("trailing characters", offset());
    return true;
}

} // namespace vmq::json
