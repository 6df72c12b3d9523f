#pragma once
// An in-memory credential store for the suites that must not touch the session's
// keyring, with the failures a real store can show: unreachable, locked, refusing
// writes or deletions.

#include "platform/credentials.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vmq::test {

class FakeCredentialStore final : public CredentialStore {
  public:
    Result<std::optional<std::string>> load(std::string_view service, std::string_view user) override;
    Result<void> save(std::string_view service, std::string_view user, std::string_view secret) override;
    Result<void> remove(std::string_view service, std::string_view user) override;

    // The stored secret, read without going through the faults.
    std::optional<std::string> stored(std::string_view service, std::string_view user) const;
    void put(std::string_view service, std::string_view user, std::string secret);

    // When set, every call of that kind fails with this text.
    void refuse_loads(std::optional<std::string> text);
    void refuse_saves(std::optional<std::string> text);
    void refuse_removes(std::optional<std::string> text);

  private:
    using Key = std::pair<std::string, std::string>;

    mutable std::mutex mutex_;
    std::map<Key, std::string> entries_;
    std::optional<std::string> load_fault_;
    std::optional<std::string> save_fault_;
    std::optional<std::string> remove_fault_;
};

} // namespace vmq::test
