#include "engine/bundle_install.h"

#include "api/body_bound.h"
#include "api/http.h"
#include "api/site_api.h"
#include "api/site_error.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "engine/bundle.h"
#include "engine/file_mode.h"
#include "engine/markers.h"
#include "engine/transfer_to_worker.h"

#include <chrono>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vmq {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;
// A block goes to the writer once full, or once it has waited this long: on a
// slow link a full block could take many seconds, and nothing would be written
// or reported meanwhile.
constexpr auto kBlockWait = std::chrono::milliseconds(250);
// The bytes of the body that may wait for the writer.
constexpr std::size_t kBundleChannel = 16 * kBlock;

// Feeds the blocks received to the writer until the sender closes, the writer
// ends or fails, or the install is cancelled.
Result<void> write_blocks(ChannelReceiver& blocks, BundleWriter& writer) {
    while (auto block = blocks.receive()) {
        auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(*block));
        if (auto fed = writer.feed(*owned, owned); !fed.ok())
            return fed.err();
        // Bytes after the end record are never read.
        if (writer.ended())
            return ok();
    }
    return ok();
}

// Streams the bundle of `requested` (asked for by `paths`, in that order) into
// `writer`: the body is received on this thread while a job of the blocking pool
// writes and hashes it, so that the network and the disk work at the same time.
// Answers once the writer has all it will take; its end is the caller's to check.
Result<void> stream_into(const InstallJob& job, const std::vector<std::string>& paths,
                         const std::vector<BundleRequest>& requested, BundleWriter& writer) {
    // Not a byte past what the records asked for can be part of the stream: what
    // lies past it goes no further, and the writer ends or fails within it.
    BodyBound bound(bundle_length_bound(requested));
    std::vector<unsigned char> pending;
    std::chrono::steady_clock::time_point pending_since;
    auto receive = [&](ChannelSender& blocks) {
        auto head = stream_bundle(
            job.api_base, job.token, job.slug, job.platform, paths, &job.cancel, stall_limit(*job.client),
            [&](const http::ResponseHead& h) {
                set_transfer_total(job.tracker, h.content_length());
                return true;
            },
            [&](std::string_view chunk) {
                // Looked at for every piece the network hands over: a slow stream
                // fills a block only after many seconds.
                if (transfer_stopped(job.cancel))
                    return false;
                if (chunk.empty())
                    return true;
                add_transferred(job.tracker, chunk.size());
                chunk = bound.take(chunk);
                // Room for the whole block at once: growing it would copy it again.
                if (pending.empty()) {
                    pending.reserve(kBlock + chunk.size());
                    pending_since = std::chrono::steady_clock::now();
                }
                // Through unsigned char pointers the copy is one memmove; from char
                // iterators it was a loop of single bytes.
                const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
                pending.insert(pending.end(), bytes, bytes + chunk.size());
                if (!bound.passed() && pending.size() < kBlock &&
                    std::chrono::steady_clock::now() - pending_since < kBlockWait)
                    return true;
                return blocks.send(std::exchange(pending, {})) && !bound.passed();
            });
        if (!pending.empty() && !transfer_stopped(job.cancel))
            blocks.send(std::exchange(pending, {}));
        return head;
    };
    auto [head, written] = transfer_to_worker(
        job.blocking, kBundleChannel, job.cancel, "the bundle",
        [&](ChannelReceiver& blocks) { return write_blocks(blocks, writer); }, receive);
    if (transfer_stopped(job.cancel))
        return cancelled_error();
    if (!written.ok())
        return written.err();
    // The transfer ends early only where the writer stopped it; `written` says why.
    if (!head.ok())
        return to_error(head.failure());

    // A writer that has not ended within the bound never will.
    if (bound.passed() && !writer.ended())
        return fail("the bundle is longer than the " + std::to_string(*bound.limit()) +
                    " bytes of the files asked for");
    return ok();
}

std::vector<BundleRequest> bundle_requests(const std::vector<FileEntry>& entries) {
    std::vector<BundleRequest> requested;
    requested.reserve(entries.size());
    for (const FileEntry& entry : entries)
        requested.push_back({entry.path, entry.sha256, entry.size});
    return requested;
}

// Verified staged files of a bundle, moved into place a group at a time: the
// group's data flushed (one syncfs), the journal told that its files may be
// replaced, the renames, their folders flushed, then a journal line for each file
// now in place. A stop between any two steps leaves each file either the old one
// or the verified new one, and a resume fetches again only what the journal does
// not list as in place.
class StagedGroups {
  public:
    StagedGroups(const InstallJob& job, const std::vector<FileEntry>& entries,
                 std::vector<PlacedFile>& placed)
        : job_(job), placed_(placed) {
        by_path_.reserve(entries.size());
        for (const FileEntry& entry : entries)
            by_path_.insert_or_assign(entry.path, &entry);
    }

    Result<void> add(const std::string& path, const std::filesystem::path& written,
                     const FileIdentity& identity) {
        pending_.push_back({by_path_.at(path), written, identity});
        bytes_ += identity.size;
        if (pending_.size() >= kGroupFiles || bytes_ >= kGroupBytes)
            return publish();
        return ok();
    }

    // Moves the pending files into place; also after a failure of the stream, so
    // that nothing verified is fetched again.
    Result<void> publish() {
        std::vector<Pending> group = std::exchange(pending_, {});
        bytes_ = 0;
        if (group.empty())
            return ok();
        if (Result<void> flushed = flush_file_system(job_.folder); !flushed.ok())
            return flushed;
        std::vector<std::string> paths;
        paths.reserve(group.size());
        for (const Pending& file : group)
            paths.push_back(file.entry->path);
        if (Result<void> noted = journal_replacing(job_.folder, paths); !noted.ok())
            return noted;
        std::vector<FileEntry> in_place;
        in_place.reserve(group.size());
        std::set<std::filesystem::path> folders;
        Result<void> moved = ok();
        for (const Pending& file : group) {
            const auto target = safe_join(job_.folder, file.entry->path);
            const auto relative = safe_join(std::filesystem::path(), file.entry->path);
            if (!target || !relative) {
                moved = fail("unsafe path " + file.entry->path);
                break;
            }
            if (moved = mark_change(job_); !moved.ok())
                break;
            if (moved = settle_mode(file.written, *target); !moved.ok())
                break;
            if (moved = job_.staging->publish(file.written.filename().native(), *job_.install, *relative);
                !moved.ok())
                break;
            folders.insert(target->parent_path());
            placed_.push_back({file.entry->path, file.identity});
            in_place.push_back({file.entry->path, file.identity.size, file.entry->sha256, std::nullopt});
        }
        // What was moved is put on record also when a later rename failed. A lost
        // line only means that a resume fetches that file again.
        if (!in_place.empty() && flush_folders(folders).ok())
            (void)journal_installed(job_.folder, in_place);
        return moved;
    }

  private:
    // Bounds the work a stop can lose and the time between lines of the journal,
    // and keeps the flushes few: one group of small files costs one syncfs and
    // two appends to the journal.
    static constexpr std::size_t kGroupFiles = 4096;
    static constexpr std::uint64_t kGroupBytes = std::uint64_t{64} << 20;

    struct Pending {
        const FileEntry* entry;
        std::filesystem::path written;
        FileIdentity identity;
    };

    const InstallJob& job_;
    std::vector<PlacedFile>& placed_;
    std::unordered_map<std::string_view, const FileEntry*> by_path_;
    std::vector<Pending> pending_;
    std::uint64_t bytes_ = 0;
};

} // namespace

Result<void> install_from_bundle(const InstallJob& job, const Manifest& manifest, const UpdatePlan& plan) {
    const std::uint64_t total = total_size(manifest.files);
    const std::uint64_t done = total - total_size(plan.to_fetch);
    emit_install_progress(job.emitter, done, total, "");

    const std::vector<BundleRequest> requested = bundle_requests(plan.to_fetch);
    const auto by_path = entries_by_path(plan.to_fetch);
    const std::vector<FileEntry> in_place = not_in_fetch_set(manifest.files, plan.to_fetch);

    BundleHooks hooks;
    hooks.progress = [&](std::uint64_t now_done) { emit_install_progress(job.emitter, now_done, total, ""); };
    hooks.checkpoint = [&](const std::vector<std::string>& received) {
        std::vector<FileEntry> completed = in_place;
        for (const std::string& path : received)
            completed.push_back(by_path.at(path));
        // A lost checkpoint only means that an interrupted install fetches more again.
        (void)write_installed_marker(job.folder, completed);
    };
    hooks.before_write = mark_change_hook(job);
    BundleWriter writer(job.folder, requested, done, &job.cancel, std::move(hooks));
    if (Result<void> streamed = stream_into(job, entry_paths(plan.to_fetch), requested, writer);
        !streamed.ok())
        return streamed;
    auto delivered = writer.finish();
    if (!delivered.ok())
        return delivered.err();
    // Each file was hashed from the very bytes written under its name.
    return finish_install(job, manifest, {}, {});
}

Result<void> bundle_into_place(const InstallJob& job, const std::vector<FileEntry>& entries,
                               std::vector<PlacedFile>& placed, std::uint64_t& done, std::uint64_t total) {
    const std::vector<BundleRequest> requested = bundle_requests(entries);
    StagedGroups groups(job, entries, placed);
    const std::size_t placed_before = placed.size();
    BundleHooks hooks;
    hooks.progress = [&](std::uint64_t now_done) { emit_install_progress(job.emitter, now_done, total, ""); };
    hooks.staging = [&](const std::filesystem::path& target) {
        return job.staging->path() /
               StagingFolder::download_name(target.lexically_relative(job.folder).generic_string());
    };
    hooks.staged = [&](const std::string& path, const std::filesystem::path& written,
                       const FileIdentity& identity) { return groups.add(path, written, identity); };
    BundleWriter writer(job.folder, requested, done, &job.cancel, std::move(hooks));
    Result<void> streamed = stream_into(job, entry_paths(entries), requested, writer);
    if (streamed.ok()) {
        if (auto delivered = writer.finish(); !delivered.ok())
            streamed = delivered.err();
    }
    Result<void> published = groups.publish();
    for (std::size_t i = placed_before; i < placed.size(); ++i)
        done += placed[i].identity->size;
    if (!streamed.ok())
        return streamed;
    return published;
}

} // namespace vmq
