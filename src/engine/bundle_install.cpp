#include "engine/bundle_install.h"

#include "api/http.h"
#include "api/site_api.h"
#include "api/site_error.h"
#include "engine/bundle.h"
#include "engine/markers.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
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

} // namespace

Result<void> install_from_bundle(const InstallJob& job, const Manifest& manifest, const UpdatePlan& plan) {
    const std::uint64_t total = total_size(manifest.files);
    const std::uint64_t done = total - total_size(plan.to_fetch);
    emit_install_progress(job.emitter, done, total, "");

    std::vector<BundleRequest> requested;
    requested.reserve(plan.to_fetch.size());
    for (const FileEntry& entry : plan.to_fetch)
        requested.push_back({entry.path, entry.sha256, entry.size});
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

    // The body is received on this thread while another writes and hashes it,
    // so that the network and the disk work at the same time.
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
        job.api_base, job.token, job.slug, job.platform, entry_paths(plan.to_fetch), &job.cancel,
        stall_limit(*job.client),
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
    auto delivered = writer.finish();
    if (!delivered.ok())
        return delivered.err();
    // Each file was hashed from the very bytes written under its name.
    return finish_install(job, manifest, {}, {});
}

} // namespace vmq
