#pragma once
// Extraction of a whole zip archive into a folder.

#include "common/result.h"

#include <filesystem>
#include <span>

namespace vmq::zip {

// Extracts every member into `folder`, creating folders and replacing files of
// the same name; a Unix execute bit recorded for a member is kept. Every member
// is checked before anything is written: an unsafe name, a link member, an
// encrypted member or an unknown method refuses the whole archive. Nothing is
// ever written through a link already on disk.
Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& folder);

// The same over an archive held in memory.
Result<void> extract_bytes(std::span<const unsigned char> archive, const std::filesystem::path& folder);

} // namespace vmq::zip
