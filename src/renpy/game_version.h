#pragma once
// The version of a Ren'Py game, read without running it: the compiled options
// script in the game's scripts.rpa holds the source line that sets the version,
// and the first quoted "digits and dots" text in it is taken as the version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vmq {

// From folder/game/scripts.rpa; none on any failure.
std::optional<std::string> read_game_version(const std::filesystem::path& folder);

// The same from the whole content of a scripts.rpa. Its header line may be of
// any length.
std::optional<std::string> game_version_from_scripts(std::span<const std::uint8_t> archive);

// The first text between double quotes that is made of digits and dots, holds a
// dot, and begins and ends with a digit.
std::optional<std::string> find_quoted_version(std::span<const std::uint8_t> data);

} // namespace vmq
