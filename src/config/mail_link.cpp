/*
 * Rebuilds a mail address so that only listed fields survive. The text is split at its raw
 * separators first, and only then is each piece decoded, checked and encoded again. That order is
 * essential: decoding first would turn an encoded "&" inside a value into a real separator.
 * Addresses of other schemes leave at the first check.
 */
#include "config/mail_link.h"

#include "common/hex.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vmq {
namespace {

constexpr std::string_view mailto = "mailto:";
// Compared with names already decoded and lowered, so entries must be in lower case.
constexpr std::array<std::string_view, 5> kept_fields = {"to", "cc", "bcc", "subject", "body"};

// A "+" is not read as a space; an escape that is cut short or has a wrong digit stays as written.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            c = static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        }
        out.push_back(c);
    }
    return out;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every byte but the unreserved ones (and, in addresses, "@", "," and "+") as %XX.
std::string percent_encoded(std::string_view text, bool address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // The character functions need a non-negative value, and the shift below needs an unsigned
        // one: "?" is 0x3F and becomes "%3F".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (address && (c == '@' || c == ',' || c == '+'))) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

bool starts_with_mailto(std::string_view url) {
    if (url.size() < mailto.size())
        return false;
    for (std::size_t i = 0; i < mailto.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != mailto[i])
            return false;
    }
    return true;
}

} // namespace

std::string keep_mail_fields(std::string_view url) {
    if (!starts_with_mailto(url))
        return std::string(url);
    // The fragment goes first, so a "?" behind a "#" cannot start a query.
    url = url.substr(0, url.find('#'));
    const std::size_t question = url.find('?');
    // Without a "?", the count is npos and the recipients run to the end of the address.
    const std::string_view recipients =
        url.substr(mailto.size(), question == std::string_view::npos ? question : question - mailto.size());
    std::string kept(url.substr(0, mailto.size()));
    kept += percent_encoded(percent_decoded(recipients), true);
    if (question == std::string_view::npos)
        return kept;
    std::string_view query = url.substr(question + 1);
    char separator = '?';
    while (!query.empty()) {
        const std::size_t end = query.find_first_of("&;");
        const std::string_view field = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = field.find('=');
        // A field without "=" is all name and gets an empty value: "subject" is written as
        // "subject=". An empty field, as between two "&", matches no kept name and drops out.
        const std::string name = lower(percent_decoded(field.substr(0, equals)));
        if (std::find(kept_fields.begin(), kept_fields.end(), name) == kept_fields.end())
            continue;
        const std::string value =
            percent_decoded(equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1));
        // The remaining kept names hold addresses, where "@", "," and "+" stay readable; in a
        // subject "+" becomes "%2B".
        const bool address = name != "subject" && name != "body";
        kept.push_back(separator);
        kept += name + "=" + percent_encoded(value, address);
        separator = '&';
    }
    return kept;
}

} // namespace vmq
