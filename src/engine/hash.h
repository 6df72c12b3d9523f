#pragma once
// SHA-256 of whole files, as the lowercase hex text that manifests, markers and
// backup manifests store.

#include "common/result.h"

#include <filesystem>
#include <string>

namespace vmq {

// 64 lowercase hex digits, or the text of the open or read error.
Result<std::string> sha256_file(const std::filesystem::path& path);

} // namespace vmq
