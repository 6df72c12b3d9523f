#pragma once
// SHA-256 of whole files, as the lowercase hex text that manifests, markers and
// backup manifests store.

#include "common/result.h"
#include "engine/markers.h"
#include "records/install_manifest.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vmq {

// 64 lowercase hex digits, or the text of the open or read error.
Result<std::string> sha256_file(const std::filesystem::path& path);

// The entries of files found in `folder`, each with its sha256 filled in from the
// file opened by its own name. A file that cannot be read is left out, as if it
// were missing: one unreadable file must not make the rest count as absent.
std::vector<FileEntry> hash_found_files(const std::filesystem::path& folder, std::vector<FoundFile> files);

} // namespace vmq
