/*
 * Lets threads that arrive late learn how an install stands: its latest events and its one answer
 * are kept under a mutex.
 */
#include "core/app_state.h"

namespace vmq {

void InstallWatch::note_event(const std::string& event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    last_.insert_or_assign(event, std::move(payload_json));
}

std::vector<std::pair<std::string, std::string>> InstallWatch::last_events() const {
    std::lock_guard lock(mutex_);
    return {last_.begin(), last_.end()};
}

void InstallWatch::finish(const Result<std::string>& answer) {
    {
        std::lock_guard lock(mutex_);
        if (answer_)
            return;
        answer_ = answer;
    }
    // Wakes all waiters, after unlocking, so that they do not wake only to block on the mutex.
    answered_.notify_all();
}

Result<std::string> InstallWatch::wait() const {
    std::unique_lock lock(mutex_);
    // The condition covers an answer given before the wait began and spurious wake-ups alike.
    answered_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
}

void mark_install_pages_gone(AppState& state) {
    std::lock_guard lock(state.install_jobs.mutex);
    for (auto& [key, job] : state.install_jobs.value)
        job.pages_gone = true;
}

std::string game_key(std::string_view slug, std::string_view platform) {
    std::string key;
    key.reserve(slug.size() + 1 + platform.size());
    key.append(slug);
    // The separator keeps "ab" with "c" apart from "a" with "bc".
    key.push_back('|');
    key.append(platform);
    return key;
}

} // namespace vmq
