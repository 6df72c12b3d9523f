#pragma once
// One game file fetched over HTTP into a part file of the install's staging
// folder (install_folder.h), resumed with a Range request when a part file is
// left from an earlier attempt, checked against its SHA-256 and only then renamed
// into place.

#include "api/site_call.h"
#include "common/result.h"
#include "engine/hash.h"
#include "engine/install_folder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vmq {

struct TransferTracker;

// The HTTP side that all downloads of one install share (connections, DNS and
// TLS sessions). Safe to use from several threads at once.
struct DownloadClient;

struct DownloadClientOptions {
    // A download that receives nothing for this long fails instead of hanging: the
    // same silence as ends a site call, so that one figure holds for every transfer.
    std::chrono::milliseconds stall_timeout = kSiteStallLimit;
};

std::shared_ptr<DownloadClient> new_download_client(DownloadClientOptions options = {});

// The client's stall limit, for the engine's other requests (bundle, patches).
std::chrono::milliseconds stall_limit(const DownloadClient& client);

// True once a transfer of the install must end: the install's cancel flag is set,
// or the launcher is quitting (the calling thread's abort flag, thread_abort.h). Every
// transfer of the engine asks this between reads and while it waits for data.
bool transfer_stopped(const std::atomic<bool>& cancel);

struct DownloadJob {
    std::string url; // signed address; its query string never appears in a message
    std::filesystem::path target;
    std::string sha256;
    std::uint64_t size = 0;
    std::shared_ptr<DownloadClient> client;
    const std::atomic<bool>& cancel;
    TransferTracker& tracker;
    // Where the body is written and resumed from: a name in the staging folder.
    const StagingFolder* staging = nullptr;
    std::string part = {};
    // The install folder and the target's path below it, where the verified part
    // file takes its name without following a link.
    const LinkFreePath* folder = nullptr;
    std::filesystem::path relative = {};
    // Called just before the verified part file takes the target's name; its
    // failure leaves the target as it was and fails the job.
    std::function<Result<void>()> before_publish = {};
    // False when the target is known to hold other bytes: it is not hashed first.
    bool may_be_in_place = true;
    // Where the identity of the file whose hash was checked is kept, if anywhere.
    std::optional<FileIdentity>* verified = nullptr;
};

// Called with the bytes now in the part file: once it is opened, after every 4
// MiB received, and once the body has ended.
using DownloadProgress = std::function<void(std::uint64_t done)>;

// The job's size on success (also when the target already had the right hash),
// or the failure's text; a cancelled error when the cancel flag (or quitting)
// stopped it, within about 100 ms even while no data arrives.
Result<std::uint64_t> download_file(const DownloadJob& job, bool report_total,
                                    const DownloadProgress& progress);

// Runs the jobs as download_file does (no total, no progress), at most `at_most`
// at once over one event loop, started in order. `completed` is called with a
// job's index as each one is verified, in any order. The verified part files
// take their names at the end, after one flush of the file system, also when the
// call fails. The first failure ends the call with its text; the transfers still
// running are dropped and keep their part files.
Result<void> download_files(const std::vector<DownloadJob>& jobs, std::size_t at_most,
                            const std::function<void(std::size_t index)>& completed);

} // namespace vmq
