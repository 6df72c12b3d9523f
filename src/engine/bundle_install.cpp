#include "engine/bundle_install.h"

#include "api/http.h"
#include "api/site_api.h"
#include "api/site_error.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "engine/bundle.h"
#include "engine/file_mode.h"
#include "engine/markers.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vmq {
namespace {

std::optional<std::uint64_t> content_length(const http::ResponseHead& head) {
    const auto text = head.header("content-length");
    std::uint64_t n = 0;
    if (!text)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return n;
}

constexpr std::size_t kBlock = std::size_t{1} << 20;
// A block goes to the writer once full, or once it has waited this long: on a
// slow link a full block could take many seconds, and nothing would be written
// or reported meanwhile.
constexpr auto kBlockWait = std::chrono::milliseconds(250);
constexpr std::size_t kQueuedBlocks = 16;

// Blocks of the body on their way from the receiving thread to the writing one.
class ChunkQueue {
  public:
    // False once the reader has stopped: the sender should stop too.
    bool push(std::vector<unsigned char> block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || blocks_.size() < kQueuedBlocks; });
        if (stopped_)
            return false;
        blocks_.push_back(std::move(block));
        changed_.notify_all();
        return true;
    }
    // The next block, or none once the sender has closed and all is taken, or once
    // either side has stopped.
    std::optional<std::vector<unsigned char>> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || stopped_ || !blocks_.empty(); });
        if (stopped_ || blocks_.empty())
            return std::nullopt;
        auto block = std::move(blocks_.front());
        blocks_.pop_front();
        changed_.notify_all();
        return block;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        blocks_.clear();
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> blocks_;
    bool closed_ = false;
    bool stopped_ = false;
};

// Feeds the queued blocks to the writer until the sender closes, the writer ends
// or fails, or the queue is stopped; the writer's failure, if any. Stops the queue
// itself once it takes no more, so that the sender stops too.
std::optional<Error> write_blocks(ChunkQueue& queue, BundleWriter& writer) {
    while (auto block = queue.pop()) {
        auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(*block));
        auto fed = writer.feed(*owned, owned);
        if (!fed.ok()) {
            queue.stop();
            return fed.err();
        }
        // Bytes after the end record are never read.
        if (writer.ended()) {
            queue.stop();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Streams the bundle of `requested` (asked for by `paths`, in that order) into
// `writer`: the body is received on this thread while another writes and hashes
// it, so that the network and the disk work at the same time. Answers once the
// writer has all it will take; its end is the caller's to check.
Result<void> stream_into(const InstallJob& job, const std::vector<std::string>& paths,
                         const std::vector<BundleRequest>& requested, BundleWriter& writer) {
    ChunkQueue queue;
    std::optional<Error> write_error;
    // Declared after all it uses. However this function is left, the writer's
    // thread is stopped (which stops the queue it waits on) and joined first.
    std::jthread consumer([&queue, &writer, &write_error](std::stop_token stop) {
        std::stop_callback stop_queue(stop, [&queue] { queue.stop(); });
        write_error = write_blocks(queue, writer);
    });
    // Not a byte past what the records asked for can be part of the stream.
    const std::uint64_t bound = bundle_length_bound(requested);
    std::uint64_t received = 0;
    bool over_bound = false;
    std::vector<unsigned char> pending;
    std::chrono::steady_clock::time_point pending_since;
    auto head = stream_bundle(
        job.api_base, job.token, job.slug, job.platform, paths, &job.cancel, stall_limit(*job.client),
        [&](const http::ResponseHead& h) {
            set_transfer_total(job.tracker, content_length(h));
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
            // What lies past the bound goes no further: the writer ends or fails
            // within it, and the transfer stops here.
            if (chunk.size() > bound - received) {
                over_bound = true;
                chunk = chunk.substr(0, static_cast<std::size_t>(bound - received));
            }
            received += chunk.size();
            // Room for the whole block at once: growing it would copy it again.
            if (pending.empty()) {
                pending.reserve(kBlock + chunk.size());
                pending_since = std::chrono::steady_clock::now();
            }
            // Through unsigned char pointers the copy is one memmove; from char
            // iterators it was a loop of single bytes.
            const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
            pending.insert(pending.end(), bytes, bytes + chunk.size());
            if (!over_bound && pending.size() < kBlock &&
                std::chrono::steady_clock::now() - pending_since < kBlockWait)
                return true;
            return queue.push(std::exchange(pending, {})) && !over_bound;
        });
    if (transfer_stopped(job.cancel)) {
        consumer.request_stop();
        consumer.join();
        return cancelled_error();
    }
    if (!pending.empty())
        queue.push(std::move(pending));
    queue.close();
    consumer.join();

    if (write_error)
        return *write_error;
    // The transfer ends early only where the writer stopped it; write_error says why.
    if (!head.ok())
        return to_error(head.failure());

    // A writer that has not ended within the bound never will.
    if (over_bound && !writer.ended())
        return fail("the bundle is longer than the " + std::to_string(bound) +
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
