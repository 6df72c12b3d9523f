#include "core/game_slug.h"

#include <algorithm>
#include <string>

namespace vmq {

bool is_valid_slug(std::string_view slug) {
    return !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

Result<void> check_slug(std::string_view slug) {
    if (is_valid_slug(slug))
        return ok();
    return fail(std::string(invalid_slug_text));
}

} // namespace vmq
