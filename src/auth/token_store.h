#pragma once
// The account token in the system's credential store (service "vmq-launcher",
// user "token"), through the store the shell gave the app.

#include "common/result.h"
#include "core/app.h"

#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The stored token; none when there is none, when the store cannot be read, or when
// the stored secret is not UTF-8 text.
std::optional<std::string> load_token(const App& app);

// Stores the token, replacing a stored one; fails with the store's text.
Result<void> save_token(const App& app, std::string_view token);

// Deletes the stored token. No stored token is success; any other failure is
// answered, so a logout never reports success while the token stays stored.
Result<void> delete_token(const App& app);

} // namespace vmq
