#include "core/game_slug.h"

#include <algorithm>

namespace vmq {

bool is_valid_slug(std::string_view slug) {
    return !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

} // namespace vmq
