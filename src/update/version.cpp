/*
 * Turns version texts into lists of numbers and compares them position by position.
 * is_newer_version parses both sides with parse_version, which trims white space by decoding UTF-8
 * at either end, cuts off the suffix and hands each piece to parse_version_part. No step reports
 * an error: a piece that can't be read counts as 0, so malformed text compares as a low version.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace vmq {
namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the UTF-8 sequence starting at text[i] and its code point; a stray
// byte reads as itself so that it is never taken for white space.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // U+FFFD is not in is_unicode_space, so a stray or cut-off byte ends the trimming and stays in
    // the text.
    if (len == 0 || i + len > text.size()) {
        out = 0xFFFD;
        return 1;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) {
            out = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (cont & 0x3F);
    }
    out = c;
    return len;
}

std::string_view trim_leading(std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t len = decode_at(text, 0, c);
        if (!is_unicode_space(c)) {
            break;
        }
        text.remove_prefix(len);
    }
    return text;
}

std::string_view trim_trailing(std::string_view text) {
    while (!text.empty()) {
        // Step back to the start of the last sequence (at most 4 bytes).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t c = 0;
        std::size_t len = decode_at(text, start, c);
        // The sequence must end exactly where the text does, otherwise the last bytes are
        // malformed and are kept.
        if (start + len != text.size() || !is_unicode_space(c)) {
            break;
        }
        text.remove_suffix(len);
    }
    return text;
}

} // namespace

std::uint64_t parse_version_part(std::string_view piece) {
    if (piece.empty() ||
        !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // All-digit text can still fail here: 18446744073709551616 is one past the 64-bit range.
    if (ec != std::errc() || end != piece.data() + piece.size()) {
        return 0;
    }
    return value;
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
    text = trim_trailing(trim_leading(text));
    // "1.4.0-rc.1" becomes "1.4.0", so a pre-release compares equal to its release. Without a
    // suffix, npos keeps the whole text.
    text = text.substr(0, text.find_first_of("-+"));
    std::vector<std::uint64_t> parts;
    for (;;) {
        std::size_t dot = text.find('.');
        // Without a dot, this takes all that is left, so empty text gives {0}.
        parts.push_back(parse_version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

bool is_newer_version(std::string_view current, std::string_view candidate) {
    auto a = parse_version(current);
    auto b = parse_version(candidate);
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // "1.2" against "1.2.1" compares 0 with 1 at the third position.
        std::uint64_t x = i < a.size() ? a[i] : 0;
        std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return y > x;
        }
    }
    return false;
}

} // namespace vmq
