#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <string>
#include <string_view>

namespace vmq {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: each maximal invalid subsequence becomes one U+FFFD,
// as standard decoders do, so a name reads the same here as anywhere else.
std::string sanitize_utf8(std::string_view bytes);

} // namespace vmq
