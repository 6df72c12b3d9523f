/*
 * Wraps the credential store under one fixed service and user, so a save, a load and a delete all
 * meet the same entry. Loading folds every failure into "no token", whereas saving and deleting
 * report theirs, a missing store included.
 */
#include "auth/token_store.h"

#include "common/utf8.h"
#include "platform/credentials.h"

namespace vmq {
namespace {

constexpr std::string_view service = "vmq-launcher";
constexpr std::string_view user = "token";
constexpr const char* no_store = "no credential store";

} // namespace

std::optional<std::string> load_token(const App& app) {
    if (app.credentials == nullptr)
        return std::nullopt;
    Result<std::optional<std::string>> stored = app.credentials->load(service, user);
    // A secret that is not text is no token of ours (another program wrote it).
    if (!stored.ok() || !stored.value() || !is_valid_utf8(*stored.value()))
        return std::nullopt;
    return stored.value();
}

Result<void> save_token(const App& app, std::string_view token) {
    if (app.credentials == nullptr)
        return fail(no_store);
    return app.credentials->save(service, user, token);
}

Result<void> delete_token(const App& app) {
    if (app.credentials == nullptr)
        return fail(no_store);
    return app.credentials->remove(service, user);
}

} // namespace vmq
