#include "engine/bundle_install.h"

#include "api/body_bound.h"
#include "api/http.h"
#include "api/site_api.h"
#include "api/site_error.h"
#include "engine/bundle.h"
#include "engine/markers.h"
#include "engine/transfer_to_worker.h"

#include <chrono>
#include <memory>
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

} // namespace

Result<void> install_from_bundle(const InstallJob& job, const Manifest& manifest, const UpdatePlan& plan,
                                 const StagingNames& staging) {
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

    // The body is received on this thread while a job of the blocking pool writes
    // and hashes it, so that the network and the disk work at the same time. Not a
    // byte past what the records asked for can be part of the stream: what lies
    // past it goes no further, and the writer ends or fails within it.
    BodyBound bound(bundle_length_bound(requested));
    std::vector<unsigned char> pending;
    std::chrono::steady_clock::time_point pending_since;
    auto receive = [&](ChannelSender& blocks) {
        auto head = stream_bundle(
            job.api_base, job.token, job.slug, job.platform, entry_paths(plan.to_fetch), &job.cancel,
            stall_limit(*job.client),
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
    auto delivered = writer.finish();
    if (!delivered.ok())
        return delivered.err();
    // Each file was hashed from the very bytes written under its name.
    return finish_install(job, manifest, staging, {}, {});
}

} // namespace vmq
