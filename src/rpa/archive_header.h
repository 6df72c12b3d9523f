#pragma once
// The first line of an RPA archive: a format tag, the index offset and an optional
// key, both hexadecimal, separated by white space.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vmq {

struct ArchiveHeader {
    std::uint64_t index_offset = 0;
    std::uint64_t key = 0; // 0 when the line has no third word
};

// The line is the bytes before the first line feed. None when it is not UTF-8,
// has fewer than two words, or its second or third word is not a hexadecimal
// number: an optional "+", then hex digits only, worth at most 64 bits.
std::optional<ArchiveHeader> parse_archive_header(std::string_view line);

} // namespace vmq
