#pragma once
// Discarding an install that never finished, by the launcher's own record of what
// it wrote (delivered_files.h): nothing the record does not name is touched, so a
// wrong folder costs nothing, and nothing below is walked. Every removal below the
// folder follows no link in any level of its path (link_free.h).

#include "common/result.h"

#include <filesystem>

namespace vmq {

// Removes from `folder`: every file its delivered record names with that file's
// staging names, the launcher's marker files, then the record itself; then the
// folders that held those files once they are empty, and the folders the install
// created (the install folder and those above it), each only while empty. The
// record is the one read_delivered_files trusts, also the temporary file of a
// first record whose rename was cut short. A folder without such a record loses
// nothing but a first record's temporary file that was cut short while it was
// written. The record goes last, so a removal cut short is finished by the next
// call; each change is flushed before the call answers. The caller keeps finished
// and recorded installs away from here.
Result<void> discard_unfinished_install(const std::filesystem::path& folder);

} // namespace vmq
