#pragma once
// The system's credential store: one secret text per service and user, kept by the
// operating system for the current user across restarts. Never a plain file.

#include "common/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // The stored secret, byte for byte; none when there is no entry. Fails when the
    // store cannot be reached or refuses the read (e.g. a locked keyring).
    virtual Result<std::optional<std::string>> load(std::string_view service, std::string_view user) = 0;
    // Stores the secret, replacing an existing one.
    virtual Result<void> save(std::string_view service, std::string_view user, std::string_view secret) = 0;
    // Deletes the entry. Succeeds when there was none; any other failure (no store,
    // a locked keyring) is answered, so that a caller never takes it for done.
    virtual Result<void> remove(std::string_view service, std::string_view user) = 0;
};

// The session's Secret Service (GNOME Keyring, KWallet, ...). Nothing is contacted
// before the first call.
std::unique_ptr<CredentialStore> open_system_credential_store();

} // namespace vmq
