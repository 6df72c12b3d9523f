/*
 * Checks paths purely as text, without touching the disk. safe_join walks an untrusted relative
 * path part by part and appends the accepted parts to the base, giving up at the first bad one.
 * The two folder checks build on each other: check_folder_argument first runs check_path_argument,
 * then looks at the single parts.
 */
#include "common/safe_path.h"

#include "common/control_chars.h"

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
    // Separators are unified before the rooted test, so "\a" is refused just like "/a".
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
        // Only a leading "." refuses the path; a later one is dropped, as are empty parts:
        // "a/./b//c" gives base/a/b/c.
        if (part == ".") {
            if (is_first)
                return std::nullopt;
            continue;
        }
        // Tested on each part, so "a/C:/b" and "C:b" are refused as well as "C:/b".
        if (part == ".." || has_drive_prefix(part))
            return std::nullopt;
        // A part holds no slash here, so it cannot be absolute; appending an absolute path would
        // replace the base.
        joined /= std::filesystem::path(std::string(part));
    }
    return joined;
}

Result<void> check_path_argument(std::string_view folder) {
    if (const auto c = find_control_character(folder))
        return fail("A folder's path holds the control character " + control_character_name(*c) +
                    ", so the launcher does not use it.");
    const std::string named(folder);
    if (!std::filesystem::path(named).is_absolute())
        return fail("The folder " + named +
                    " is not given by its full path, so the launcher does not use it.");
    return ok();
}

Result<void> check_folder_argument(std::string_view folder) {
    if (Result<void> checked = check_path_argument(folder); !checked.ok())
        return checked;
    // The loop below shortens `folder`, so the message needs its own copy of the full path.
    const std::string named(folder);
    while (!folder.empty()) {
        const size_t slash = folder.find('/');
        const std::string_view part = folder.substr(0, slash);
        if (part == "." || part == "..")
            return fail("The folder " + named +
                        " is given with \".\" or \"..\" parts, so the launcher does not use it.");
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
    }
    return ok();
}

} // namespace vmq
