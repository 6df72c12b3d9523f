#pragma once
// Whole-file reads of game files and sprite files, at paths that came from outside.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vmq {

// safe_join, also refusing a NUL byte: the system would end the name there and
// open another file than the one checked (say "a.txt" for "a.txt\0.png").
std::optional<std::filesystem::path> join_outside_path(const std::filesystem::path& base,
                                                       std::string_view relative);

// Whether the path names a regular file, links followed.
bool regular_file_exists(const std::filesystem::path& path);

// The whole content of the regular file at path (links followed); none when it is
// missing, not a regular file, or cannot be read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

} // namespace vmq
