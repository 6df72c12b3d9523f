#include "common/control_chars.h"

#include <cstdio>

namespace vmq {

std::optional<char> find_control_character(std::string_view text, bool allow_line_breaks) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            continue;
        if (allow_line_breaks && (c == '\t' || c == '\n' || c == '\r'))
            continue;
        return c;
    }
    return std::nullopt;
}

std::string control_character_name(char c) {
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return name;
}

} // namespace vmq
