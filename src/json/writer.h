#pragma once
// Compact JSON writer: appends tokens to one growable buffer, never whitespace.

#include <cstdint>
#include <string>
#include <string_view>

namespace vmq::json {

class Writer {
  public:
    Writer() { out_.reserve(128); }

    void raw(char c) { out_.push_back(c); }
    void key(std::string_view k) {
        string(k);
        out_.push_back(':');
    }
    void string(std::string_view s);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void boolean(bool v) { out_.append(v ? "true" : "false"); }
    void null() { out_.append("null"); }
    // Shortest round-trip digits; NaN and infinities as null.
    void f64(double v);

    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// A text as a JSON string: quoted, with the writer's escapes (control characters
// included). Also what the bridge and the configuration write into script and JSON.
std::string quoted(std::string_view text);

// The float format shared by the writer and the messages: 0.1, 100.0, 1e+16,
// 2.5e-7, -0.0. Not for NaN or infinities.
std::string format_float(double v);

} // namespace vmq::json
