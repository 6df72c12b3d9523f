#pragma once
// Control characters in texts that name things (files, folders, keys). The file
// system ends a name at a NUL byte, so "a\0/b" would act on "a"; the other C0
// characters and DEL have no place in a name either.

#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The first C0 control character (U+0000 to U+001F) or DEL in the text; with
// `allow_line_breaks`, tab, line feed and carriage return pass.
std::optional<char> find_control_character(std::string_view text, bool allow_line_breaks = false);

// "U+0000" for NUL: how a message names the character, for it cannot show it.
std::string control_character_name(char c);

} // namespace vmq
