#pragma once
// Many files from one streamed answer of the site, asked for in one request and
// written while they arrive: the whole of a fresh install, or the files an update
// (or a resumed install) must fetch whole.

#include "common/result.h"
#include "engine/install_job.h"
#include "engine/update_plan.h"
#include "records/install_manifest.h"

namespace vmq {

// Any failure but a cancellation leaves what was written and lets the caller fetch
// the same plan file by file; a stream that leaves out a requested file fails.
Result<void> install_from_bundle(const InstallJob& job, const Manifest& manifest, const UpdatePlan& plan);

// The files of `entries`, to be fetched whole into a folder that holds files of the
// game already: each record written under its staging name and moved into place,
// with others, once its hash checks, the journal told of each group as of a batch
// of downloads. Each file moved goes to `placed` and adds its size to `done`;
// progress is reported against `total`. A failure keeps every verified file in
// place and leaves the others to the caller.
Result<void> bundle_into_place(const InstallJob& job, const std::vector<FileEntry>& entries,
                               std::vector<PlacedFile>& placed, std::uint64_t& done, std::uint64_t total);

} // namespace vmq
