/*
 * Splits a sprite address into slug and path; the host is skipped and plays no part in the result.
 */
#include "sprites/sprite_url.h"

#include "common/hex.h"
#include "common/utf8.h"

namespace vmq {
namespace {

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Decodes in one pass: "%41" gives 4 * 16 + 1 = 65, "A", while "%252F" becomes "%2F" and
        // is not decoded again.
        if (in[i] == '%' && i + 2 < in.size() && hex_digit_value(in[i + 1]) >= 0 &&
            hex_digit_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
            i += 2;
            continue;
        }
        out += in[i];
    }
    return out;
}

} // namespace

std::optional<SpriteAddress> split_sprite_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::size_t host_end = rest.find('/');
    const std::string_view component =
        host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end + 1);
    // Cleaned only after decoding, because one character may be spread over several escapes. From
    // "my-game%2Fimages%2Fa.png" come the slug "my-game" and the path "images/a.png".
    const std::string decoded = sanitize_utf8(percent_decode(component));
    const std::size_t slash = decoded.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == decoded.size())
        return std::nullopt;
    return SpriteAddress{decoded.substr(0, slash), decoded.substr(slash + 1)};
}

} // namespace vmq
