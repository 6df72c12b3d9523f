#pragma once
// The one rule for a game's slug, wherever the back end meets one: a slug names a
// game in requests, file names and folders only when it is not empty and holds
// nothing but the letters a-z, the digits 0-9 and "-". Anything else (capitals,
// dots, slashes, control characters) could name another file or folder than the
// game's, so such a slug is refused before it reaches a request or a path.

#include <string_view>

namespace vmq {

inline constexpr std::string_view invalid_slug_text =
    "a game's slug may hold only the letters a-z, the digits 0-9 and \"-\"";

bool is_valid_slug(std::string_view slug);

} // namespace vmq
