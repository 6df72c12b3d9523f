#pragma once
// A fresh install filled from one streamed answer of the site: every file the plan
// needs, asked for in one request and written while it arrives.

#include "common/result.h"
#include "engine/install_job.h"
#include "engine/update_plan.h"
#include "records/install_manifest.h"

namespace vmq {

// Any failure but a cancellation leaves what was written and lets the caller fetch
// the same plan file by file; a stream that leaves out a requested file fails.
Result<void> install_from_bundle(const InstallJob& job, const Manifest& manifest, const UpdatePlan& plan);

} // namespace vmq
