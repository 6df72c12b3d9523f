#pragma once
// Whole-file reads of game files and sprite files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vmq {

// Whether the path names a regular file, links followed.
bool regular_file_exists(const std::filesystem::path& path);

// The whole content of the regular file at path (links followed); none when it is
// missing, not a regular file, or cannot be read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

} // namespace vmq
