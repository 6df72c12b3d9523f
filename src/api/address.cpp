/*
 * Joins a base address with form-encoded query pairs, and cuts an address back to what precedes
 * its query or fragment.
 */
#include "api/address.h"

namespace vmq {

std::string form_urlencode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index: byte 0xE9 gives 14 and 9, hence
    // %E9.
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                     c == '-' || c == '.' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
            continue;
        }
        if (c == ' ') {
            out += '+';
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0x0F];
    }
    return out;
}

std::string address_with_query(std::string_view base, const QueryPairs& query) {
    std::string out(base);
    // The base must come without a query or fragment, as the first pair always brings "?".
    char sep = '?';
    for (const auto& [key, value] : query) {
        out += sep;
        out += form_urlencode(key);
        out += '=';
        out += form_urlencode(value);
        sep = '&';
    }
    return out;
}

std::string without_query(std::string_view address) {
    return std::string(address.substr(0, address.find_first_of("?#")));
}

} // namespace vmq
