#pragma once
// What every install mode of one call shares: who it reports to, the account and
// game it installs, the folder, the cancel flag, the transfer tracker and the one
// download client through which all file data of the call comes.

#include "common/result.h"
#include "engine/download.h"
#include "engine/progress.h"
#include "records/install_manifest.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vmq {

class BlockingPool;

struct InstallJob {
    InstallEmitter emitter;
    std::string api_base;
    std::string token;
    std::string slug;
    std::string platform;
    std::filesystem::path folder;
    const std::atomic<bool>& cancel;
    TransferTracker& tracker;
    std::shared_ptr<DownloadClient> client;
    // Where patches are applied; none: on the calling thread.
    BlockingPool* blocking = nullptr;
};

// Removes the stale files that a manifest installed earlier by the launcher
// delivered; other paths, refused paths and failures are passed over. Folders are
// never removed.
void remove_stale(const InstallJob& job, const std::vector<std::string>& stale);

// The end of a per-file or bundle install: stale files removed, both markers
// written with the manifest's files, and the delivered record updated.
Result<void> finish_install(const InstallJob& job, const Manifest& manifest,
                            const std::vector<std::string>& stale);

} // namespace vmq
