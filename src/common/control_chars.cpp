#include "common/control_chars.h"

#include <cstdio>

namespace vmq {

std::optional<char32_t> find_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return byte;
        // U+0080 to U+009F are C2 80 to C2 9F; a C2 byte leads nothing else.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return next;
        }
    }
    return std::nullopt;
}

std::string control_character_name(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

} // namespace vmq
