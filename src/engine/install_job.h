#pragma once
// What every install mode of one call shares: who it reports to, the account and
// game it installs, the folder, the cancel flag, the transfer tracker and the one
// download client through which all file data of the call comes.

#include "api/outcome.h"
#include "api/site_call.h"
#include "api/site_error.h"
#include "common/result.h"
#include "engine/download.h"
#include "engine/hash.h"
#include "engine/install_folder.h"
#include "engine/progress.h"
#include "records/install_manifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vmq {

class BlockingPool;
class UpdateMark;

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
    // Where patches are decoded while they arrive; none: on a thread of their own.
    BlockingPool* blocking = nullptr;
    // How many folders, from the install folder upwards, this call created.
    std::uint32_t made_folders = 0;
    // The unfinished-update mark of the call (unfinished_update.h); none: no mark.
    UpdateMark* mark = nullptr;
    // The install folder, reached without following a link, and its staging
    // folder (install_folder.h): every file of the call is written through them.
    const LinkFreePath* install = nullptr;
    const StagingFolder* staging = nullptr;
};

// Just before the call changes a file of the folder (renames into place, writes
// under a file's own name, removes one): the first such call writes the folder's
// unfinished-update mark when one is needed. Its failure must stop the change.
Result<void> mark_change(const InstallJob& job);
// The same as a hook for writers that know nothing of install jobs; none without a mark.
std::function<Result<void>()> mark_change_hook(const InstallJob& job);

// How the call's site requests (manifest, signing) end early: with the install's
// cancel flag, and after the silence that ends its downloads.
CallControl site_control(const InstallJob& job);

// A site request's outcome as the install answers it: one that the cancel flag
// (or quitting) ended is a cancellation, not a failure to fall back from.
template <class T> Result<T> site_result(const InstallJob& job, Outcome<T, SiteError>&& outcome) {
    if (!outcome.ok() && transfer_stopped(job.cancel))
        return cancelled_error();
    return to_result(std::move(outcome));
}

// The names earlier launchers staged a file of the manifest under, beside it
// ("<file>.part", "<file>.delta.part"); their records name the others.
std::vector<std::filesystem::path> staging_paths(const std::filesystem::path& target);

// The paths below `folder` that fetching `to_fetch` may write.
std::vector<std::string> paths_written(const std::filesystem::path& folder,
                                       const std::vector<FileEntry>& to_fetch);

// Adds the paths about to be written that are not there yet to the folder's
// delivered record, flushed, before any of them is written: files of an update
// that stops half way are known to be the launcher's when a later version drops
// them, and those of a first install that never finishes when it is discarded. A
// file that was there before the launcher wrote it (the user's own, in a folder
// chosen for a first install) is never named, so no discard or update removes it.
// The first record of a folder also keeps how many folders the install created.
// Nothing may be written when this fails.
Result<void> record_delivery(const InstallJob& job, const std::vector<std::string>& paths);

// A file this call put in place, with the identity of the file its hash was
// checked on (none when it is not known: then it is hashed again at the end).
struct PlacedFile {
    std::string path;
    std::optional<FileIdentity> identity;
};

// The end of a per-file or bundle install: the files the launcher delivered that
// the manifest no longer lists are removed, and so are part files that earlier
// launchers left beside the files; both markers are written with the
// manifest's files and the delivered record becomes their paths. A path is
// compared by the file it names, so a file of the manifest is never removed under
// another spelling of its path. Folders are never removed.
// Before the markers, every file of the manifest must be proven in place, so that
// an install never answers success over a file that does not hold what the
// manifest says: each of `placed` by its hash, through the identity of the file
// that hash was checked on when it still names it, else by reading it again; each
// other file by the size its hash was verified with, `in_place` saying that size
// for those found in place before the call (else the manifest's, as the bundle
// wrote it). The markers record the sizes so proven.
Result<void> finish_install(const InstallJob& job, const Manifest& manifest,
                            const std::vector<FileEntry>& in_place, const std::vector<PlacedFile>& placed);

} // namespace vmq
