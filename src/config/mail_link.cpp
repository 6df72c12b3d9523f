#include "config/mail_link.h"

#include "common/hex.h"

#include <cctype>
#include <string>

namespace vmq {
namespace {

constexpr std::string_view mailto = "mailto:";

// Percent-decoded and lower-cased, so that "%61ttach" and "Subject" are seen for what they are.
std::string field_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%' && i + 2 < name.size() && hex_digit_value(name[i + 1]) >= 0 && hex_digit_value(name[i + 2]) >= 0) {
            c = static_cast<char>(hex_digit_value(name[i + 1]) * 16 + hex_digit_value(name[i + 2]));
            i += 2;
        }
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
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
    url = url.substr(0, url.find('#'));
    const std::size_t question = url.find('?');
    std::string kept(url.substr(0, question));
    if (question == std::string_view::npos)
        return kept;
    std::string_view query = url.substr(question + 1);
    char separator = '?';
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::string name = field_name(field.substr(0, field.find('=')));
        if (name != "subject" && name != "body")
            continue;
        kept.push_back(separator);
        kept.append(field);
        separator = '&';
    }
    return kept;
}

} // namespace vmq
