#pragma once
// Unpacks a gzip-compressed tar archive (ustar, pax and GNU long names) into a
// folder, refusing anything that could reach outside it: absolute names, ".."
// parts, writes through links, and links that resolve outside the folder.

#include "common/result.h"

#include <filesystem>

namespace vmq {

// dest must be an existing, empty folder. On failure dest may hold part of the
// archive; the caller removes it.
Result<void> unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest);

} // namespace vmq
