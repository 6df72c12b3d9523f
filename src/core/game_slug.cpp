/*
 * Decides whether a slug can serve as one folder name and turns a refusal into a fixed error text.
 */
#include "core/game_slug.h"

#include "common/control_chars.h"

#include <string>

namespace vmq {

namespace {
constexpr std::size_t longest_folder_name = 255;
}

bool is_folder_name_slug(std::string_view slug) {
    // The size counts bytes, not letters: 128 two-byte UTF-8 letters make 256 and are refused.
    return !slug.empty() && slug != "." && slug != ".." && slug.size() <= longest_folder_name &&
           slug.find_first_of("/\\") == std::string_view::npos && !find_control_character(slug);
}

Result<void> check_folder_name_slug(std::string_view slug) {
    if (is_folder_name_slug(slug))
        return ok();
    return fail(std::string(unsafe_folder_slug_text));
}

} // namespace vmq
