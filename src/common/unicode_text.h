#pragma once
// The Unicode rules that archive names, archive headers and sprite addresses
// follow, by ICU: full lower-casing, the White_Space property, UTF-8 checks and
// character set decoding.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// The full lower-case mapping of the text, context included (a capital sigma that
// ends a word becomes the final small sigma). Ill-formed UTF-8 counts as U+FFFD.
std::string lower_case(std::string_view utf8);

// The words of the text between runs of White_Space characters; none when the
// text is not well-formed UTF-8.
std::optional<std::vector<std::string_view>> split_white_space(std::string_view utf8);

// The bytes decoded from the named character set (any name or alias ICU knows) to
// UTF-8, malformed sequences as U+FFFD; none when the name is unknown.
std::optional<std::string> decode_charset(std::string_view charset, std::string_view bytes);

} // namespace vmq
