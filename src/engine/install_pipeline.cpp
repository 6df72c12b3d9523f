#include "engine/install_pipeline.h"

#include "api/address.h"
#include "api/http.h"
#include "api/site_api.h"
#include "api/site_call.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "core/app.h"
#include "core/tasks.h"
#include "engine/archive_install.h"
#include "engine/bundle_install.h"
#include "engine/delivered_files.h"
#include "engine/file_mode.h"
#include "engine/hash.h"
#include "engine/install_folder.h"
#include "engine/markers.h"
#include "engine/patch.h"
#include "engine/transfer_to_worker.h"
#include "engine/unfinished_update.h"
#include "engine/update_plan.h"

#include <exception>
#include <set>
#include <system_error>
#include <unordered_set>

namespace vmq {
namespace {

constexpr std::uint64_t kMaxDeltaReference = std::uint64_t{1} << 32;
// The bytes of a patch that may wait for its decoder.
constexpr std::size_t kPatchChannel = std::size_t{8} << 20;
// From how many whole-file downloads on an update, or a resumed install, asks for
// them in one bundle.
constexpr std::size_t kBundleAtLeast = 64;

Result<SignResp> sign(const InstallJob& job, const std::vector<std::string>& paths) {
    return site_result(job,
                       sign_paths(job.api_base, job.token, job.slug, job.platform, paths, site_control(job)));
}

// The patch sent into the channel as it arrives, counted, and bounded by the size
// the manifest announced for it: one byte more refuses it (the file is then
// downloaded whole). The cancel flag abandons it also while it waits for data,
// and a silent server ends it as a download.
Result<void> fetch_patch(const InstallJob& job, const std::string& url, const DeltaEntry& delta,
                         ChannelSender& patch) {
    http::Request request;
    request.url = url;
    request.abort = &job.cancel;
    request.stall_limit = stall_limit(*job.client);
    request.max_body = delta.patch_size;
    http::Client client;
    auto head = client.stream(
        request, [&](const http::ResponseHead& h) { return h.status < 400 || h.status > 599; },
        [&](std::string_view chunk) {
            if (transfer_stopped(job.cancel))
                return false;
            add_transferred(job.tracker, chunk.size());
            // False once the decoder takes no more: its frame is complete, or it failed.
            return patch.send({reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()});
        });
    if (transfer_stopped(job.cancel))
        return cancelled_error();
    if (!head.ok() && head.failure().too_long)
        return fail("the patch " + delta.patch_url + " is longer than its announced " +
                    std::to_string(delta.patch_size) + " bytes");
    // The signed address carries a credential in its query; no message quotes it.
    if (!head.ok()) {
        SiteError error = transport_error(head.failure());
        error.address = without_query(url);
        return to_error(error);
    }
    if (head->status >= 400 && head->status <= 599) {
        SiteError error = status_error(head.value());
        error.address = without_query(url);
        return to_error(error);
    }
    return ok();
}

// Receives the patch on this thread while a job of the blocking pool decodes it
// into `out`, and answers whether the result has the entry's hash. Decoding here,
// inside the transfer's callback, would hold the task thread on the disk and the
// decoder's CPU work while it should be receiving; the bounded channel between the
// two keeps memory flat however long the patch is, and slows the transfer to the
// decoder's pace when the disk is the slower side. An exception on either side
// (an allocation that fails) is a failed delta like any other.
Result<bool> run_patch_job(const InstallJob& job, const std::filesystem::path& target, const FileEntry& entry,
                           const DeltaEntry& delta, const std::string& url, const std::filesystem::path& out,
                           std::optional<FileIdentity>* verified) {
    const std::string what = "the patch for " + entry.path;
    try {
        auto [fetched, matches] = transfer_to_worker(
            job.blocking, kPatchChannel, job.cancel, what,
            [&](ChannelReceiver& patch) {
                return decode_received_patch(target, out, entry.size, entry.sha256, patch, job.cancel,
                                             verified);
            },
            [&](ChannelSender& patch) {
                Result<void> received = fetch_patch(job, url, delta, patch);
                if (received.ok())
                    set_phase(job.tracker, "applying");
                return received;
            });
        if (!fetched.ok())
            return fetched.err();
        return matches;
    } catch (const std::exception& e) {
        return fail(exception_text(e, what));
    }
}

// The first delta whose source is the installed file's recorded hash. A file
// recorded without a hash has no known source.
const DeltaEntry* choose_delta(const FileEntry& entry, const HashesByPath& installed) {
    const auto it = installed.find(entry.path);
    if (it == installed.end() || it->second.empty() || !entry.deltas)
        return nullptr;
    for (const DeltaEntry& delta : *entry.deltas) {
        if (delta.from_sha256 == it->second)
            return &delta;
    }
    return nullptr;
}

// Whether a file to fetch may already hold the manifest's bytes, so that it is
// hashed before its download: not when the installed list records other bytes
// for it. A file an earlier attempt may have replaced is on that list with an
// unknown hash (markers.h).
bool may_be_in_place(const FileEntry& entry, const HashesByPath& recorded) {
    const auto known = recorded.find(entry.path);
    return known == recorded.end() || known->second.empty();
}

// Downloads one batch; `verified[i]` gets the identity of the file whose hash
// was checked for the batch's entry i.
Result<void> download_batch(const InstallJob& job, const HashesByPath& recorded,
                            const std::vector<FileEntry>& batch,
                            std::vector<std::optional<FileIdentity>>& verified, std::uint64_t& done,
                            std::uint64_t total) {
    verified.assign(batch.size(), std::nullopt);
    if (job.cancel.load())
        return cancelled_error();
    auto signed_urls = sign(job, entry_paths(batch));
    if (!signed_urls.ok())
        return signed_urls.err();
    std::vector<DownloadJob> jobs;
    jobs.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const FileEntry& entry = batch[i];
        const auto target = safe_join(job.folder, entry.path);
        const auto relative = safe_join(std::filesystem::path(), entry.path);
        if (!target || !relative)
            return fail("unsafe path " + entry.path);
        const auto url = signed_urls.value().urls.find(entry.path);
        if (url == signed_urls.value().urls.end())
            return fail("no url for " + entry.path);
        DownloadJob& download = jobs.emplace_back(
            DownloadJob{url->second, *target, entry.sha256, entry.size, job.client, job.cancel, job.tracker});
        download.staging = job.staging;
        download.part = StagingFolder::download_name(entry.path);
        download.folder = job.install;
        download.relative = *relative;
        download.before_publish = mark_change_hook(job);
        download.may_be_in_place = may_be_in_place(entry, recorded);
        download.verified = &verified[i];
    }
    return download_files(jobs, kParallelDownloads, [&](std::size_t i) {
        done += batch[i].size;
        emit_install_progress(job.emitter, done, total, "");
    });
}

// The installed list of a folder without markers: what is on disk, hashed. A
// folder that cannot be listed counts as empty; a file that cannot be read
// counts as missing.
std::vector<FileEntry> installed_from_disk(const InstallJob& job) {
    auto listing = scan_install_folder(job.folder);
    if (!listing.ok() || listing.value().empty())
        return {};
    emit_install_progress(job.emitter, 0, 0, "Checking existing files…");
    return hash_found_files(job.folder, std::move(listing).value());
}

// What deltas start from: the hashes recorded for the installed files and, for
// paths not recorded there, those of the version the folder held before. Its
// game marker is rewritten only when an update completes, so an update resumed
// after a stop still finds the old hashes of the files it has not replaced yet.
// A file whose hash is unknown keeps the version before's as its source: a patch
// from the wrong bytes fails its check and the file is downloaded whole.
HashesByPath delta_sources(const std::vector<FileEntry>& previous, const std::vector<FileEntry>& installed) {
    HashesByPath sources = hashes_by_path(previous);
    for (const FileEntry& entry : installed) {
        if (!entry.sha256.empty())
            sources.insert_or_assign(entry.path, entry.sha256);
    }
    return sources;
}

// Puts on record the files of `entries` that hold what their hash was checked on
// (`verified`, by index): their folders are flushed, so that the names they took
// survive a power cut, then the journal gets a line for each. A lost line only
// means that a resumed update fetches that file again. Each goes to `placed`.
void record_placed(const InstallJob& job, const std::vector<FileEntry>& entries,
                   const std::vector<std::optional<FileIdentity>>& verified, std::vector<PlacedFile>& placed,
                   std::unordered_set<std::string>& noted) {
    std::vector<FileEntry> in_place;
    std::set<std::filesystem::path> folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto target = safe_join(job.folder, entries[i].path);
        if (!target || !verified[i] || file_identity(*target) != verified[i])
            continue;
        placed.push_back({entries[i].path, verified[i]});
        FileEntry entry = entries[i];
        entry.size = verified[i]->size;
        in_place.push_back(std::move(entry));
        folders.insert(target->parent_path());
    }
    if (in_place.empty() || !flush_folders(folders).ok())
        return;
    (void)journal_installed(job.folder, in_place, &noted);
}

// `noted`: the paths the journal notes already as about to be replaced.
Result<std::string> update_files(const InstallJob& job, const Manifest& manifest,
                                 const std::vector<FileEntry>& installed,
                                 std::unordered_set<std::string> noted) {
    const UpdatePlan plan = plan_update(manifest.files, installed);
    // Of the version installed before, only the files not in place under the same
    // path: `installed` stands for the others as the patches' sources, and a large
    // game is then not held twice.
    std::vector<FileEntry> previous;
    if (auto marker = read_game_marker(job.folder)) {
        previous = std::move(marker->files);
        std::unordered_set<std::string_view> in_place;
        in_place.reserve(installed.size());
        for (const FileEntry& entry : installed) {
            if (!entry.sha256.empty())
                in_place.insert(entry.path);
        }
        std::erase_if(previous, [&](const FileEntry& entry) { return in_place.contains(entry.path); });
        previous.shrink_to_fit();
    }
    if (Result<void> recorded = record_delivery(job, paths_written(job.folder, plan.to_fetch));
        !recorded.ok())
        return recorded.err();
    // After a bundle that failed, the downloads find what it wrote in place and
    // fetch only the rest: a second bundle would fetch it all again.
    const bool bundle_failed = installed.empty();
    if (installed.empty()) {
        auto bundled = install_from_bundle(job, manifest, plan);
        if (bundled.ok())
            return manifest.version;
        if (bundled.error_kind() == ErrorKind::cancelled)
            return bundled.err();
    }

    set_transfer_total(job.tracker, std::nullopt);
    const std::uint64_t total = total_size(manifest.files);
    std::uint64_t done = total - total_size(plan.to_fetch);
    emit_install_progress(job.emitter, done, total, "");

    // What is put in place is said in the journal as it happens (markers.h): a
    // resume finds it at a cost of one line per file. Each file is noted as about
    // to be replaced before it may be, so that a resume hashes only those files
    // whose line a stop could have kept from the journal.
    std::vector<PlacedFile> placed;
    if (!plan.to_fetch.empty()) {
        const HashesByPath recorded = hashes_by_path(installed);
        const HashesByPath installed_hashes = delta_sources(previous, installed);
        std::vector<FileEntry> full;
        for (const FileEntry& entry : plan.to_fetch) {
            const DeltaEntry* delta = choose_delta(entry, installed_hashes);
            if (!delta) {
                full.push_back(entry);
                continue;
            }
            (void)journal_replacing(job.folder, {entry.path}, &noted);
            std::vector<std::optional<FileIdentity>> verified(1);
            auto patched = try_delta(job, entry, *delta, &verified[0]);
            if (!patched.ok()) {
                if (patched.error_kind() == ErrorKind::cancelled)
                    return patched.err();
                full.push_back(entry);
                continue;
            }
            done += entry.size;
            emit_install_progress(job.emitter, done, total, "");
            record_placed(job, {entry}, verified, placed, noted);
        }

        // Many whole files come faster from one bundle than through signed batches of
        // downloads; what it does not bring is then downloaded.
        if (!bundle_failed && full.size() >= kBundleAtLeast) {
            auto bundled = bundle_into_place(job, full, placed, done, total);
            if (!bundled.ok() && bundled.error_kind() == ErrorKind::cancelled)
                return bundled.err();
            std::unordered_set<std::string_view> moved;
            moved.reserve(placed.size());
            for (const PlacedFile& file : placed)
                moved.insert(file.path);
            std::erase_if(full, [&](const FileEntry& entry) { return moved.contains(entry.path); });
        }
        // What the whole-file downloads have yet to move, so that the pages count the
        // bytes of files in flight and tell the time left.
        if (!full.empty())
            set_transfer_total(job.tracker, total_size(full));
        std::vector<std::optional<FileIdentity>> verified;
        for (std::size_t start = 0; start < full.size(); start += kSignBatch) {
            const std::vector<FileEntry> batch(
                full.begin() + static_cast<std::ptrdiff_t>(start),
                full.begin() + static_cast<std::ptrdiff_t>(std::min(full.size(), start + kSignBatch)));
            (void)journal_replacing(job.folder, entry_paths(batch), &noted);
            auto fetched = download_batch(job, recorded, batch, verified, done, total);
            // Also after a failure: what the batch verified was moved into place.
            record_placed(job, batch, verified, placed, noted);
            if (!fetched.ok())
                return fetched.err();
        }
    }
    // The version before is not needed past the downloads; the final check holds
    // the manifest's lists at once.
    previous.clear();
    previous.shrink_to_fit();

    // A fetched file that is not on record (its identity changed since its hash
    // was checked) is read again at the end.
    std::unordered_set<std::string> on_record;
    for (const PlacedFile& file : placed)
        on_record.insert(file.path);
    for (const FileEntry& entry : plan.to_fetch) {
        if (!on_record.contains(entry.path))
            placed.push_back({entry.path, std::nullopt});
    }
    if (auto finished = finish_install(job, manifest, installed, placed); !finished.ok())
        return finished.err();
    return manifest.version;
}

Result<std::string> install_version(const InstallJob& job, const Manifest& manifest) {
    if (manifest.distribution == "file")
        return install_single_file(job, manifest);
    if (manifest.distribution == "archive")
        return install_archive(job, manifest);

    InstalledState state = read_installed_state(job.folder);
    // A journal too long to read is folded into the list it extends, every hash
    // unknown, so that it does not grow on.
    if (state.folded)
        (void)write_installed_marker(job.folder, state.files);
    std::vector<FileEntry> installed = entries_with_recorded_size(job.folder, std::move(state.files));
    if (installed.empty())
        installed = installed_from_disk(job);
    set_phase(job.tracker, "preparing");
    return update_files(job, manifest, installed,
                        std::unordered_set<std::string>(state.noted.begin(), state.noted.end()));
}

} // namespace

Result<void> try_delta(const InstallJob& job, const FileEntry& entry, const DeltaEntry& delta,
                       std::optional<FileIdentity>* verified) {
    if (job.cancel.load())
        return cancelled_error();
    const auto target = safe_join(job.folder, entry.path);
    const auto relative = safe_join(std::filesystem::path(), entry.path);
    if (!target || !relative)
        return fail("unsafe path " + entry.path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(*target, ec);
    if (ec)
        return fail(os_error_text(ec));
    if (size > kMaxDeltaReference)
        return fail("reference too large for delta");
    auto signed_urls = sign(job, {delta.patch_url});
    if (!signed_urls.ok())
        return signed_urls.err();
    const auto url = signed_urls.value().urls.find(delta.patch_url);
    if (url == signed_urls.value().urls.end())
        return fail("no url for patch " + delta.patch_url);
    set_transfer_total(job.tracker, std::nullopt);
    const std::string name = StagingFolder::patch_name(entry.path);
    const std::filesystem::path out = job.staging->path() / name;
    // The decoder makes the result anew; nothing left under its name is written through.
    job.staging->remove(name);
    auto matches = run_patch_job(job, *target, entry, delta, url->second, out, verified);
    if (!matches.ok())
        return matches.err();
    if (!matches.value()) {
        job.staging->remove(name);
        return fail("delta result sha mismatch for " + entry.path);
    }
    if (auto moded = settle_mode(out, *target); !moded.ok())
        return moded;
    // The new data reaches the disk before the name that replaces the old file,
    // and its name in the staging folder before the mark that may come first.
    if (auto flushed = flush_file(out); !flushed.ok())
        return flushed;
    if (auto flushed = job.staging->flush(); !flushed.ok())
        return flushed;
    if (auto marked = mark_change(job); !marked.ok())
        return marked;
    return job.staging->publish(name, *job.install, *relative);
}

Result<std::string> install_or_update(const InstallEmitter& emitter, const std::string& token,
                                      const std::string& slug, const std::string& platform,
                                      const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                                      TransferTracker& tracker, DownloadClientOptions transfers) {
    InstallJob job{emitter,
                   emitter.app->api_base(),
                   token,
                   slug,
                   platform,
                   folder,
                   cancel,
                   tracker,
                   new_download_client(transfers),
                   emitter.app->blocking};

    auto manifest = site_result(job, fetch_manifest(job.api_base, token, slug, platform, site_control(job)));
    if (!manifest.ok())
        return manifest.err();
    if (Result<void> refused = refuse_launcher_names(manifest.value()); !refused.ok())
        return refused.err();
    // Only now, so that a call that fails at once leaves no folder behind; from the
    // games folder down, a link on the way refuses before anything is made.
    Result<std::optional<LinkFreePath>> install =
        LinkFreePath::open(folder, levels_below_games(folder, slug, platform), true);
    if (!install.ok())
        return install.err();
    if (!install.value())
        return fail("cannot make the folder " + folder.string());
    job.made_folders = install.value()->made();
    job.install = &*install.value();
    Result<StagingFolder> staging = StagingFolder::open(*install.value());
    if (!staging.ok())
        return staging.err();
    job.staging = &staging.value();
    // The folders made are on record at once: a discard after a kill from here on
    // finds them.
    if (job.made_folders > 0 && !read_delivered_files(folder)) {
        if (Result<void> recorded = record_delivery(job, {}); !recorded.ok())
            return recorded.err();
    }
    // Written only just before the first change to a file of what the folder holds.
    UpdateMark mark(folder, manifest->version, holds_installed_version(folder));
    job.mark = &mark;
    Result<std::string> installed_version = install_version(job, manifest.value());
    if (!installed_version.ok()) {
        // Kept only while it holds part files to resume from.
        staging->remove_if_empty(*install.value());
        return installed_version;
    }
    // Whatever is left there is of no use once the folder holds the version.
    if (Result<void> cleared = remove_staging_folder(folder); !cleared.ok())
        return cleared.err();
    if (auto noted = note_update_done(folder); !noted.ok())
        return noted.err();
    return installed_version;
}

} // namespace vmq
