#pragma once
// Pull reader over the bytes of one JSON document. It walks the text token by
// token and never builds a tree; the typed readers (codec.h) drive it. Every
// failure is recorded once, with the byte it points at, and ends the reading.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vmq::json {

// A number as read from text or held by a generic value: exactly one kind.
struct Number {
    enum class Kind : std::uint8_t { u64, i64, f64 };
    Kind kind = Kind::u64;
    std::uint64_t u = 0; // kind u64
    std::int64_t i = 0;  // kind i64 (always negative)
    double f = 0;        // kind f64
};

class Reader {
  public:
    explicit Reader(std::string_view text)
        : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

    // Skips whitespace and gives the next byte without taking it, or -1 at the end.
    int peek() {
        while (cur_ != end_ && is_space(*cur_))
            ++cur_;
        return cur_ == end_ ? -1 : static_cast<unsigned char>(*cur_);
    }
    // Offset of the next byte; offset() - 1 is the last byte taken.
    std::ptrdiff_t offset() const { return cur_ - begin_; }

    // Opens the array or object whose bracket is next, counting one nesting level.
    bool enter();
    void leave() { ++depth_left_; }

    // Array elements: `more` tells whether an element follows; call with first = true
    // right after enter(). Consumes the closing bracket when there is none.
    bool next_element(bool& first, bool& more);
    // Object members: as next_element, and reads the key. The key view is valid
    // until the next call on the reader. The colon is taken by colon().
    bool next_member(bool& first, bool& more, std::string_view& key);
    bool colon();

    // Reads a text whose opening quote is next, escapes resolved, UTF-8 checked.
    bool read_string(std::string& out);
    // Reads a number whose first byte ('-' or a digit) is next.
    bool read_number(Number& out);
    // Reads true, false or null whose first letter is next.
    bool read_literal(std::string_view word);
    // Walks one value without storing it and without counting its nesting.
    bool skip_value();
    // How many elements the array whose bracket is next holds, walked without
    // storing them and without moving this reader; as far as it reads well. At
    // most one per `min_text` bytes of the array's text: a reservation by the count
    // then stays in proportion to the text, however small its elements.
    std::size_t count_elements(std::size_t min_text) const;
    // Refuses the value that starts next as "invalid type: {}, expected {expected}".
    // Reads scalars first, so a syntax error inside them takes precedence.
    bool type_error(std::string_view expected);
    // After the document's value: nothing but whitespace may follow.
    bool finish();

    // Records a failure at byte `point` (-1: before the first byte); returns false.
    bool fail_at(std::string message, std::ptrdiff_t point);
    bool eof_value() { return fail_at("EOF while parsing a value", end_ - begin_ - 1); }

    // The failure with its position: "{} at line {} column {}".
    std::string error() const;

  private:
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    bool member_key(bool& first, bool& more, std::string_view& key, bool decode);
    // Without `decode` a text is only checked for syntax (skipped values).
    bool string_token(std::string_view& view, bool decode);
    bool escape(bool decode);
    bool hex4(unsigned& out);
    bool scan_number(Number* out);
    bool skip_scalar(int c);

    const char* begin_;
    const char* cur_;
    const char* end_;
    int depth_left_ = 128;
    std::string key_buffer_; // a text with escapes, resolved
    std::string message_;
    std::ptrdiff_t point_ = 0;
};

} // namespace vmq::json
