#pragma once
// Whole-file reads of game files and sprite files, at paths that came from outside.

#include "common/unique_fd.h"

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

// The file at `relative` (plain names, as safe_join gives them) below the folder
// `root`, opened for reading without following any link below root; root itself
// may be reached through links. A link on the way gives no descriptor, with errno
// ELOOP or ENOTDIR; a missing name gives ENOENT.
UniqueFd open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

// The whole content of an open regular file; none when it is not one or a read fails.
std::optional<std::vector<std::uint8_t>> read_open_file(int fd);

// The whole content of the regular file at path (links followed); none when it is
// missing, not a regular file, or cannot be read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

} // namespace vmq
