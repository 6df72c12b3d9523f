/*
 * Keeps secrets in a map keyed by service and user, and lets a test make loads, saves or removals
 * fail on demand. Each of these three checks its own fault before it reaches the map, so a refused
 * call leaves the entries as they were. Tests arrange and inspect the map through put() and
 * stored(), which ignore the faults. One mutex guards the map and the faults, so a fault may be
 * switched while another thread uses the store.
 */
#include "support/fake_credentials.h"

namespace vmq::test {

Result<std::optional<std::string>> FakeCredentialStore::load(std::string_view service,
                                                             std::string_view user) {
    std::lock_guard lock(mutex_);
    if (load_fault_)
        return fail(*load_fault_);
    auto it = entries_.find(Key(service, user));
    // A missing entry is a success holding an empty optional; only a fault makes the call fail.
    if (it == entries_.end())
        return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void> FakeCredentialStore::save(std::string_view service, std::string_view user,
                                       std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (save_fault_)
        return fail(*save_fault_);
    entries_[Key(service, user)] = std::string(secret);
    return ok();
}

Result<void> FakeCredentialStore::remove(std::string_view service, std::string_view user) {
    std::lock_guard lock(mutex_);
    if (remove_fault_)
        return fail(*remove_fault_);
    // Removing an absent entry succeeds too, since erase() by key does nothing then.
    entries_.erase(Key(service, user));
    return ok();
}

std::optional<std::string> FakeCredentialStore::stored(std::string_view service,
                                                       std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(Key(service, user));
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

void FakeCredentialStore::put(std::string_view service, std::string_view user, std::string secret) {
    std::lock_guard lock(mutex_);
    entries_[Key(service, user)] = std::move(secret);
}

void FakeCredentialStore::refuse_loads(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    load_fault_ = std::move(text);
}

void FakeCredentialStore::refuse_saves(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    save_fault_ = std::move(text);
}

void FakeCredentialStore::refuse_removes(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    remove_fault_ = std::move(text);
}

} // namespace vmq::test
