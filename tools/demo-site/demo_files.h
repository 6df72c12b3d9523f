#pragma once
// Reading the demo's generated files, where a missing file is an error like any other.

#include "common/result.h"

#include <filesystem>
#include <string>

namespace vmq::demo {

// The whole file; its path leads the error text.
Result<std::string> read_existing_file(const std::filesystem::path& path);

} // namespace vmq::demo
