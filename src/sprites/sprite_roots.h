#pragma once
// The user's own sprite folders: "sprite-roots.json" in the launcher's data
// folder maps a game's slug to a folder, which then serves that game's sprite and
// Live2D files in place of the installed game.

#include "common/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vmq {

// The folder the file maps the slug to (compared exactly), as written. A missing
// or unreadable file, or one that is not an object of texts, maps nothing.
std::optional<std::filesystem::path> sprite_root_for(const std::filesystem::path& data_dir,
                                                     std::string_view slug);

// Whether the lower-cased name ends like a sprite image or a Live2D file.
bool is_sprite_asset(std::string_view name);

// The regular file at relative under root (join_outside_path), links followed; none when
// refused, missing, unreadable, or when it resolves to a place outside the root:
// the root is the user's folder, and a link in it must not serve other files.
std::optional<std::vector<std::uint8_t>> read_file_under(const std::filesystem::path& root,
                                                         std::string_view relative);

// The same file, opened for reading rather than read: the place the links lead
// to is found first, and then opened below the real root without following any
// link, so that a link put in on the way meanwhile finds nothing. No descriptor
// when read_file_under would give none (not a regular file included).
UniqueFd open_file_under(const std::filesystem::path& root, std::string_view relative);

} // namespace vmq
