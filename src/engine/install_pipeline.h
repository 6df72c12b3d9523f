#pragma once
// Brings one install folder to the version the site's manifest describes for one
// game on one platform: a fresh folder from one streamed bundle (file by file when
// that fails), an earlier version by delta patches and then signed downloads in
// batches of 48, at most 24 at once. Ends by writing the folder's markers.

#include "api/outcome.h"
#include "api/site_error.h"
#include "common/result.h"
#include "engine/download.h"
#include "engine/install_job.h"
#include "engine/progress.h"
#include "records/install_manifest.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace vmq {

inline constexpr std::size_t kSignBatch = 48;
inline constexpr std::size_t kParallelDownloads = 24;

// One delta attempt for `entry`: the patch signed, decoded against the installed
// file while it arrives (refused past its announced size) into the file's staging
// name, and checked before it replaces it; `verified`, if given, gets the identity
// of the result whose hash was checked.
Result<void> try_delta(const InstallJob& job, const FileEntry& entry, const DeltaEntry& delta,
                       std::optional<FileIdentity>* verified = nullptr);

// The manifest's version, or the failure's text (a cancelled error when the flag or
// quitting ended it). The site is the one the emitter's app talks to. Every file
// transfer of the call (bundle, patches, downloads) goes under `transfers`.
Result<std::string> install_or_update(const InstallEmitter& emitter, const std::string& token,
                                      const std::string& slug, const std::string& platform,
                                      const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                                      TransferTracker& tracker, DownloadClientOptions transfers = {});

} // namespace vmq
