#pragma once
// Joins a relative path that came from outside (manifest entries, bundle records,
// sprite addresses, archive member names) under a base folder, or refuses it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vmq {

// No path when the text is empty, rooted, starts with ".", or holds a ".." part or
// a drive prefix. Backslashes count as separators. Nothing is resolved or checked
// on disk.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

} // namespace vmq
