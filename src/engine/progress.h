#pragma once
// Install progress for the pages: "install-progress" (finished bytes of one game's
// install, with a label) and "install-transfer" (the network side of one install
// attempt, throttled to one event per 200 ms while bytes keep arriving).

#include "core/app.h"
#include "json/value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The transfer state of one install attempt as the pages see it.
struct TransferProgress {
    std::string attempt_id;
    std::string phase;
    std::uint64_t transferred = 0;
    std::optional<std::uint64_t> transfer_total; // none: not known

    bool operator==(const TransferProgress&) const = default;
};

// Sends "install-progress" for one game; made once per install, passed by value.
struct InstallEmitter {
    const App* app = nullptr;
    std::string slug;
    std::string platform;
};

// Send failures are dropped; progress never stops an install.
void emit_install_progress(const InstallEmitter& emitter, std::uint64_t done, std::uint64_t total,
                           std::string_view label);

using TransferEmitter = std::function<void(const TransferProgress&)>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The transfer state of one install attempt, shared by all of its downloads and
// jobs. Every operation holds the mutex while it sends, so events of one attempt
// go out one at a time and `transferred` never appears to shrink.
struct TransferTracker {
    TransferEmitter emit;
    MonotonicClock now;
    std::mutex mutex;
    std::string attempt_id;
    std::string phase = "preparing";
    std::uint64_t transferred = 0;
    std::optional<std::uint64_t> transfer_total;
    std::chrono::steady_clock::time_point last_emit;
};

// A new attempt in phase "preparing" with nothing counted; sends no event.
std::shared_ptr<TransferTracker>
start_transfer_attempt(TransferEmitter emit, MonotonicClock now = std::chrono::steady_clock::now,
                       std::chrono::system_clock::time_point start = std::chrono::system_clock::now());

// A tracker whose events go to the app's pages as "install-transfer" of this game.
std::shared_ptr<TransferTracker> new_install_tracker(const App& app, std::string slug, std::string platform);

// Counts received bytes and enters "downloading"; sends an event unless it was
// already downloading and the last event is less than 200 ms old.
void add_transferred(TransferTracker& tracker, std::uint64_t bytes);
// Always sends an event.
void set_phase(TransferTracker& tracker, std::string_view phase);
// The bytes still expected (counted on top of those already received), or unknown.
// Sends no event.
void set_transfer_total(TransferTracker& tracker, std::optional<std::uint64_t> remaining);

// Exactly "attemptId", "phase", "transferred" and "transferTotal" (null when not known).
json::Value transfer_payload_json(const TransferProgress& progress);
// The payload with "slug" and "platform" added, as the event "install-transfer".
void emit_install_transfer(const App& app, std::string_view slug, std::string_view platform,
                           const TransferProgress& progress);

} // namespace vmq
