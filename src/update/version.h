#pragma once
// Launcher version texts as the update check compares them: dot-separated
// unsigned numbers, anything from the first "-" or "+" ignored.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vmq {

// Digits only and within 64 bits, else 0.
std::uint64_t parse_version_part(std::string_view piece);

// Trims Unicode white space, drops a pre-release or build part, splits at every
// "." (empty pieces kept) and reads each piece with parse_version_part.
std::vector<std::uint64_t> parse_version(std::string_view text);

// True when candidate is greater at the first position where the two differ,
// a missing position counting as 0.
bool is_newer_version(std::string_view current, std::string_view candidate);

} // namespace vmq
