#pragma once
// Inflating one zlib stream (with its zlib header), from memory or from a file,
// with a cap on the inflated size: a small compressed index must not be able to
// ask for gigabytes. Bytes after the end of the stream are ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vmq {

// The inflated bytes; none when the stream is damaged, cut short or inflates to
// more than max_size bytes.
std::optional<std::string> zlib_inflate(std::span<const std::uint8_t> data, std::size_t max_size);

// The same for the stream that starts at offset in the open file; reads only as far
// as the stream goes.
std::optional<std::string> zlib_inflate_file(int fd, std::uint64_t offset, std::size_t max_size);

} // namespace vmq
