/*
 * Turns install activity into JSON events for the app's pages. Finished-byte progress is sent
 * straight from its arguments, while network progress accumulates in a shared tracker that
 * downloads update under its mutex. A tracker's events pass through the callback it was started
 * with, which for an install adds the game's slug and platform before handing the payload to the
 * app's event sink.
 */
#include "engine/progress.h"

#include "common/file_system.h"
#include "json/codec.h"
#include "records/answers.h"

#include <utility>

namespace vmq {
namespace {

constexpr std::chrono::milliseconds kThrottle{200};

TransferProgress snapshot(const TransferTracker& t) {
    TransferProgress p;
    p.attempt_id = t.attempt_id;
    p.phase = t.phase;
    p.transferred = t.transferred;
    p.transfer_total = t.transfer_total;
    return p;
}

// The caller holds the tracker's mutex, which is not recursive: an emitter that called back into
// the same tracker's functions would lock it twice.
void send(TransferTracker& t) {
    t.last_emit = t.now();
    t.emit(snapshot(t));
}

void emit_event(const App* app, const std::string& event, std::string payload) {
    // Without an app or an event sink the event is dropped silently.
    if (app == nullptr || app->events == nullptr)
        return;
    app->events->emit(event, std::move(payload));
}

} // namespace

void emit_install_progress(const InstallEmitter& emitter, std::uint64_t done, std::uint64_t total,
                           std::string_view label) {
    InstallProgress p;
    p.slug = emitter.slug;
    p.platform = emitter.platform;
    p.done = done;
    p.total = total;
    p.label = std::string(label);
    emit_event(emitter.app, "install-progress", install_progress_to_json(p));
}

std::shared_ptr<TransferTracker> start_transfer_attempt(TransferEmitter emit, MonotonicClock now,
                                                        std::chrono::system_clock::time_point start) {
    auto tracker = std::make_shared<TransferTracker>();
    tracker->emit = std::move(emit);
    tracker->now = std::move(now);
    tracker->attempt_id = epoch_nanos_text(start);
    tracker->last_emit = tracker->now();
    return tracker;
}

std::shared_ptr<TransferTracker> new_install_tracker(const App& app, std::string slug, std::string platform) {
    // Only the address is captured, so the app must outlive every holder of the tracker.
    const App* handle = &app;
    return start_transfer_attempt(
        [handle, slug = std::move(slug), platform = std::move(platform)](const TransferProgress& p) {
            emit_install_transfer(*handle, slug, platform, p);
        });
}

void add_transferred(TransferTracker& tracker, std::uint64_t bytes) {
    std::lock_guard lock(tracker.mutex);
    tracker.transferred += bytes;
    // Read before the phase is overwritten, so the first bytes after another phase are announced
    // at once.
    const bool was_downloading = tracker.phase == "downloading";
    tracker.phase = "downloading";
    // Bytes of a skipped event stay counted and go out with the next one: after an event at 0 ms,
    // a piece at 150 ms is silent and one at 200 ms sends both.
    if (was_downloading && tracker.now() - tracker.last_emit < kThrottle)
        return;
    send(tracker);
}

void set_phase(TransferTracker& tracker, std::string_view phase) {
    std::lock_guard lock(tracker.mutex);
    tracker.phase = std::string(phase);
    send(tracker);
}

void set_transfer_total(TransferTracker& tracker, std::optional<std::uint64_t> remaining) {
    std::lock_guard lock(tracker.mutex);
    // With 300 bytes received and 700 remaining the total becomes 1000, so it compares directly
    // with `transferred`.
    tracker.transfer_total = remaining ? std::optional(*remaining + tracker.transferred) : std::nullopt;
}

json::Value transfer_payload_json(const TransferProgress& progress) {
    json::Value::Object o;
    o.emplace("attemptId", progress.attempt_id);
    o.emplace("phase", progress.phase);
    o.emplace("transferred", progress.transferred);
    o.emplace("transferTotal",
              progress.transfer_total ? json::Value(*progress.transfer_total) : json::Value());
    return o;
}

void emit_install_transfer(const App& app, std::string_view slug, std::string_view platform,
                           const TransferProgress& progress) {
    json::Value payload = transfer_payload_json(progress);
    payload.set("slug", slug);
    payload.set("platform", platform);
    emit_event(&app, "install-transfer", json::to_json(payload));
}

} // namespace vmq
