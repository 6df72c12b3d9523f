/*
 * Appends events under a mutex and wakes waiting threads. The readers return copies, so a test can
 * inspect them while other threads go on emitting.
 */
#include "support/recording_events.h"

#include <utility>

namespace vmq::testing {

void RecordingEventSink::emit(const std::string& event, std::string payload_json) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back({event, std::move(payload_json)});
    }
    // Notified after the unlock, so a woken thread need not wait for this one to release the
    // mutex.
    arrived_.notify_all();
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingEventSink::payloads(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const RecordedEvent& e : events_)
        if (e.event == event)
            found.push_back(e.payload_json);
    return found;
}

bool RecordingEventSink::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so events already stored count; those removed by
    // clear do not.
    return arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
}

void RecordingEventSink::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

} // namespace vmq::testing
