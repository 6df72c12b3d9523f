/*
 * Converts between raw bytes and padded base64 text. Decoding works on whole groups of four
 * characters and gives up at the first one it cannot map, so line breaks and blanks are refused.
 * Encoding cannot fail and writes one unbroken line.
 */
#include "update/base64.h"

namespace vmq {
namespace {

// Gives -1 for '=' too, so the decoder has to deal with padding before it asks for a value.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return fail("base64 text has a length that is not a multiple of 4");
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        // Only the final group may be padded; an '=' anywhere else reaches sextet and fails the
        // decode.
        if (last && text[i + 3] == '=') {
            pad = text[i + 2] == '=' ? 2 : 1;
        }
        unsigned int group = 0;
        for (int k = 0; k < 4; ++k) {
            // Padded places add zero bits to keep the group 24 bits wide: "TQ==" gives 19, 16, 0,
            // 0, which is 0x4D0000, and only the byte 0x4D is written.
            int v = k >= 4 - pad ? 0 : sextet(text[i + k]);
            if (v < 0) {
                return fail("base64 text holds a character outside the alphabet");
            }
            group = (group << 6) | static_cast<unsigned int>(v);
        }
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (pad < 2) {
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        }
        if (pad < 1) {
            out.push_back(static_cast<char>(group & 0xFF));
        }
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Adding to i, rather than subtracting from the size, keeps inputs under three bytes from
    // wrapping around.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

} // namespace vmq
