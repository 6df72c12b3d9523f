#pragma once
// An event sink for tests: keeps every event in the order it arrived and lets a
// test wait for events that come from other threads.

#include "core/app.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vmq::testing {

struct RecordedEvent {
    std::string event;
    std::string payload_json;

    bool operator==(const RecordedEvent&) const = default;
};

class RecordingEventSink : public EventSink {
  public:
    void emit(const std::string& event, std::string payload_json) override;

    std::vector<RecordedEvent> events() const;
    // The payloads of one event name, in arrival order.
    std::vector<std::string> payloads(const std::string& event) const;
    // Waits until at least `count` events have arrived; false when `limit` ran out.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
};

} // namespace vmq::testing
