#pragma once
// The two distributions that are not installed file by file: a zip archive
// downloaded into the folder and extracted there, and one single file.

#include "common/result.h"
#include "engine/install_job.h"
#include "records/install_manifest.h"

#include <string>

namespace vmq {

// The manifest's version, or the failure's text. Only the first entry is used.
Result<std::string> install_archive(const InstallJob& job, const Manifest& manifest);
Result<std::string> install_single_file(const InstallJob& job, const Manifest& manifest);

} // namespace vmq
