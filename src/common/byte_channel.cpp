/*
 * Passes byte pieces from one thread to another through a bounded queue. Both sides wait on the
 * same condition variable, so each change of state wakes all waiters, and queued_ must equal the
 * summed sizes of pieces_ for the limit to hold. Closing lets the receiver drain what is queued,
 * while stopping discards it.
 */
#include "common/byte_channel.h"

#include "common/thread_abort.h"

#include <chrono>

namespace vmq {
namespace {

// How often a side that waits looks at its cancel flag and the thread's abort flag.
constexpr std::chrono::milliseconds kPoll{50};

bool abandoned(const std::atomic<bool>* cancel) {
    return (cancel != nullptr && cancel->load()) || thread_abandoned();
}

} // namespace

bool ByteChannel::send(std::vector<unsigned char> piece, const std::atomic<bool>* cancel) {
    std::unique_lock lock(mutex_);
    // With a capacity of 100 and 60 queued, a piece of 50 waits, as 110 exceeds 100; on an empty
    // queue even a piece of 500 goes.
    while (!stopped_ && queued_ > 0 && queued_ + piece.size() > capacity_) {
        if (abandoned(cancel))
            return false;
        // The timeout is needed because setting a cancel or abort flag does not notify changed_.
        changed_.wait_for(lock, kPoll);
    }
    if (stopped_)
        return false;
    queued_ += piece.size();
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

void ByteChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

std::optional<std::vector<unsigned char>> ByteChannel::receive(const std::atomic<bool>* cancel) {
    std::unique_lock lock(mutex_);
    while (!closed_ && !stopped_ && pieces_.empty()) {
        if (abandoned(cancel))
            return std::nullopt;
        changed_.wait_for(lock, kPoll);
    }
    // After close() pieces may remain and are still handed out; only an empty queue then means the
    // end.
    if (stopped_ || pieces_.empty())
        return std::nullopt;
    std::vector<unsigned char> piece = std::move(pieces_.front());
    pieces_.pop_front();
    queued_ -= piece.size();
    changed_.notify_all();
    return piece;
}

void ByteChannel::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    pieces_.clear();
    queued_ = 0;
    changed_.notify_all();
}

} // namespace vmq
