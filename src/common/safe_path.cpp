#include "common/safe_path.h"

#include <string>

namespace vmq {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_drive_prefix(std::string_view part) {
    return part.size() >= 2 && is_ascii_letter(part[0]) && part[1] == ':';
}

} // namespace

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
    if (relative.empty())
        return std::nullopt;
    std::string text(relative);
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    if (text.front() == '/')
        return std::nullopt;

    std::filesystem::path joined = base;
    bool first = true;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty())
            continue;
        const bool is_first = first;
        first = false;
        if (part == ".") {
            if (is_first)
                return std::nullopt;
            continue;
        }
        if (part == ".." || has_drive_prefix(part))
            return std::nullopt;
        joined /= std::filesystem::path(std::string(part));
    }
    return joined;
}

} // namespace vmq
