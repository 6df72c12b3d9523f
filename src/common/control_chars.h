#pragma once
// Control characters in texts that name things (files, folders, keys). The file
// system ends a name at a NUL byte, so "a\0/b" would act on "a"; the other C0
// characters, DEL and the C1 characters (U+0080 to U+009F, two bytes in UTF-8)
// have no place in a name either. Free texts (a review, a document) are not
// checked at all.

#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The first control character of the text, as its code point: C0 (U+0000 to
// U+001F), DEL (U+007F) or C1 written in UTF-8 (U+0080 to U+009F).
std::optional<char32_t> find_control_character(std::string_view text);

// "U+0000" for NUL: how a message names the character, for it cannot show it.
std::string control_character_name(char32_t c);

} // namespace vmq
