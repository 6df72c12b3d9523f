#pragma once
// The version a release package states about itself. The package's signature
// covers this file, so a validly signed package cannot be announced as another,
// newer release: an old signed package served under a made-up version is refused.

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace vmq {

// The file at the root of every release package that holds its version text.
inline constexpr std::string_view package_version_file = "release-version.txt";

// Succeeds when the unpacked package at `tree` states `announced` (the release
// document's version; white space around either is not part of it).
Result<void> check_package_version(const std::filesystem::path& tree, std::string_view announced);

} // namespace vmq
