#pragma once
// Whole-file reads and complete writes on file descriptors. Neither throws; a
// failure carries the operating system's text (os_error.h).

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vmq {

// Writes every byte, retrying interrupted and short writes.
Result<void> write_all(int fd, std::span<const unsigned char> bytes);
Result<void> write_all(int fd, std::string_view bytes);

// The whole file; none when there is no file at `path`. Anything else that keeps
// it from being read (a folder, no permission, a read error) is an error.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

} // namespace vmq
