/*
 * Counts held permits under one mutex: acquire blocks at the limit, and each dropped permit wakes
 * one waiter.
 */
#include "core/limiter.h"

namespace vmq {

Limiter::Permit::~Permit() {
    // A moved-from permit has no owner, so one acquire is released once.
    if (owner_ != nullptr)
        owner_->release();
}

// With a limit of 0, acquire could never return.
Limiter::Limiter(std::size_t at_most) : at_most_(at_most == 0 ? 1 : at_most) {}

Limiter::Permit Limiter::acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return held_ < at_most_; });
    ++held_;
    return Permit(this);
}

std::size_t Limiter::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void Limiter::release() {
    {
        std::lock_guard lock(mutex_);
        --held_;
    }
    freed_.notify_one();
}

} // namespace vmq
