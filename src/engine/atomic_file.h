#pragma once
// Replacing a small file so that a crash or power loss leaves either the old or
// the new content, never a cut-short mix: write a temporary file beside it, flush
// it, rename it over the old one, flush the folder.

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace vmq {

// The folder must exist. Failure: the I/O error's text; the old file is untouched.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

} // namespace vmq
