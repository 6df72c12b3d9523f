#include "common/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vmq {
namespace {

// The length a lead byte announces (0: it cannot start a sequence) and the range
// its second byte must fall in, which rules out overlong forms, surrogates and code
// points past U+10FFFF. Later bytes are 0x80-0xBF.
struct Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead lead_of(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x80, 0xBF};
    if (c >= 0xE0 && c <= 0xEF)
        return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
    if (c >= 0xF0 && c <= 0xF4)
        return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

// How many bytes from `at` belong to a well-formed sequence; when it is broken,
// the count of bytes of its maximal invalid subsequence (at least 1) and false.
std::size_t sequence_at(std::string_view bytes, std::size_t at, bool& valid) {
    const Lead lead = lead_of(static_cast<unsigned char>(bytes[at]));
    std::size_t taken = 1;
    while (taken < lead.length && at + taken < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[at + taken]);
        const bool fits = taken == 1 ? c >= lead.low && c <= lead.high : (c & 0xC0) == 0x80;
        if (!fits)
            break;
        ++taken;
    }
    valid = lead.length != 0 && taken == lead.length;
    return taken;
}

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time: most text is mostly ASCII.
        if (bytes.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & high_bits) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        bool valid = false;
        i += sequence_at(bytes, i, valid);
        if (!valid)
            return false;
    }
    return true;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out.push_back(bytes[i]);
            ++i;
            continue;
        }
        bool valid = false;
        const std::size_t taken = sequence_at(bytes, i, valid);
        if (valid)
            out.append(bytes.substr(i, taken));
        else
            out += "\xEF\xBF\xBD";
        i += taken;
    }
    return out;
}

} // namespace vmq
