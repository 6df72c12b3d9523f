#pragma once
// The Unicode rules that archive names, archive headers and sprite addresses
// follow, by ICU: full lower-casing, the White_Space property, UTF-8 checks.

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

// The bytes as text, each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace vmq
