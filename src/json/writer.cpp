/*
 * Turns numbers and text into JSON tokens appended to the writer's one buffer. Both float paths,
 * format_float and Writer::f64, settle zero themselves and hand other values to format_nonzero,
 * which takes the digits from std::to_chars and lays them out again in plain or exponent form.
 * Strings go through an escape table built at compile time, and quoted runs a short-lived Writer
 * over that same path. Commas and nesting are up to the caller, as nothing here tracks the
 * document's structure.
 */
#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vmq::json {
namespace {

// Escape letter for the bytes that have a short escape; 'u' for the other
// control bytes; 0 for bytes written as they are.
constexpr std::array<char, 256> escapes = [] {
    std::array<char, 256> t{};
    for (int i = 0; i < 0x20; ++i)
        t[i] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}();

// Writes v (finite, not zero) into buf; gives the length. 40 bytes suffice.
std::size_t format_nonzero(char* buf, double v) {
    // Shortest round-trip digits in scientific form, e.g. "-1.5e-07".
    char sci[40];
    const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* p = sci;
    char* out = buf;
    if (*p == '-')
        *out++ = *p++;
    // A double needs at most 17 significant digits to round-trip, so they fit.
    char digits[24] = {};
    std::size_t n = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            digits[n++] = *p;
    }
    ++p;
    if (*p == '+')
        ++p;
    int exp = 0;
    std::from_chars(p, end, exp);
    // Exponents from -5 to 15 are written in full: 1e15 gives 1000000000000000.0, but 1e16 gives
    // 1e+16 and 1e-6 stays 1e-6.
    if (exp < -5 || exp > 15) {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            for (std::size_t i = 1; i < n; ++i)
                *out++ = digits[i];
        }
        *out++ = 'e';
        *out++ = exp < 0 ? '-' : '+';
        // Not padded, unlike the exponent read above: 2.5e-07 comes out as 2.5e-7.
        out = std::to_chars(out, out + 4, exp < 0 ? -exp : exp).ptr;
        return static_cast<std::size_t>(out - buf);
    }
    if (exp < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exp; --i)
            *out++ = '0';
        for (std::size_t i = 0; i < n; ++i)
            *out++ = digits[i];
        return static_cast<std::size_t>(out - buf);
    }
    // For 150 the digits are "15" and exp is 2: three integer places give 150, and ".0" follows
    // because no digits are left.
    auto int_digits = static_cast<std::size_t>(exp) + 1;
    for (std::size_t i = 0; i < int_digits; ++i)
        *out++ = i < n ? digits[i] : '0';
    *out++ = '.';
    if (n <= int_digits)
        *out++ = '0';
    for (std::size_t i = int_digits; i < n; ++i)
        *out++ = digits[i];
    return static_cast<std::size_t>(out - buf);
}

} // namespace

std::string format_float(double v) {
    // -0.0 equals 0 as well, so only signbit can tell the two apart.
    if (v == 0)
        return std::signbit(v) ? "-0.0" : "0.0";
    char buf[40];
    return std::string(buf, format_nonzero(buf, v));
}

void Writer::f64(double v) {
    if (!std::isfinite(v))
        return null();
    if (v == 0) {
        out_.append(std::signbit(v) ? "-0.0" : "0.0");
        return;
    }
    char buf[40];
    out_.append(buf, format_nonzero(buf, v));
}

void Writer::u64(std::uint64_t v) {
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::i64(std::int64_t v) {
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out_.push_back('"');
    // Start of the stretch not yet copied; plain bytes are appended in one go when an escape or
    // the end is reached.
    const char* run = s.data();
    const char* end = s.data() + s.size();
    for (const char* p = run; p != end; ++p) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and index
        // outside the table.
        char e = escapes[static_cast<unsigned char>(*p)];
        if (e == 0)
            continue;
        out_.append(run, p);
        run = p + 1;
        out_.push_back('\\');
        out_.push_back(e);
        if (e == 'u') {
            auto b = static_cast<unsigned char>(*p);
            out_.append("00");
            out_.push_back(hex[b >> 4]);
            out_.push_back(hex[b & 0xF]);
        }
    }
    out_.append(run, end);
    out_.push_back('"');
}

std::string quoted(std::string_view text) {
    Writer writer;
    writer.string(text);
    return writer.take();
}

} // namespace vmq::json
