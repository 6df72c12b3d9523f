#pragma once
// SHA-256 of whole files, as the lowercase hex text that manifests, markers and
// backup manifests store.

#include "common/result.h"
#include "records/install_manifest.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vmq {

// 64 lowercase hex digits, or the text of the open or read error.
Result<std::string> sha256_file(const std::filesystem::path& path);

// Every entry's sha256 filled in from the file at folder/path, nothing else
// changed; the first failure drops the whole list.
Result<std::vector<FileEntry>> hash_entries(const std::filesystem::path& folder,
                                            std::vector<FileEntry> entries);

} // namespace vmq
