/*
 * Keeps secrets in the desktop's Secret Service through libsecret's blocking calls, so the calling
 * thread waits for the service to answer. Entries are stored and found by their service and user
 * attributes under one shared schema. The store object holds no state: each method makes its own
 * request and turns a GError into a failed Result through store_failure.
 */
#include "platform/credentials.h"

#include <libsecret/secret.h>

namespace vmq {
namespace {

// Items carry their service and user as attributes, so other tools (secret-tool,
// Seahorse) show and find them under those names.
const SecretSchema& credential_schema() {
    static const SecretSchema schema = [] {
        // Zeroed first, because libsecret reads the attribute list up to the first entry without a
        // name and only two are filled in.
        SecretSchema s{};
        // With no flags set, the schema name takes part in matching, so entries stored under
        // another name would not be found.
        s.name = "com.quenwick.launcher.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// Takes ownership of error and frees it, after copying the message. A null error is accepted and
// gives the "unknown failure" text.
Error store_failure(GError* error) {
    std::string text = "credential store: ";
    text += error != nullptr && error->message != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return fail(std::move(text));
}

class SecretServiceStore final : public CredentialStore {
  public:
    Result<std::optional<std::string>> load(std::string_view service, std::string_view user) override {
        // libsecret wants NUL-terminated text, which a string_view does not promise, hence the
        // copies here and in the other methods.
        const std::string s(service), u(user);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(
            &credential_schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
        // Tested before the value, since a null value means "no entry" only when no error was set.
        if (error != nullptr)
            return store_failure(error);
        if (value == nullptr)
            return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copied by length, so NUL bytes survive, and before the unref below, which may free the
        // bytes.
        std::string secret(bytes, length);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(secret));
    }

    Result<void> save(std::string_view service, std::string_view user, std::string_view secret) override {
        const std::string s(service), u(user);
        const std::string label = s + " " + u;
        // Kept with its length, so a secret holding a NUL byte survives whole.
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GError* error = nullptr;
        const gboolean stored = secret_password_store_binary_sync(
            &credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
            s.c_str(), "user", u.c_str(), nullptr);
        secret_value_unref(value);
        // A refusal may come without an error set; store_failure copes with the null.
        if (!stored || error != nullptr)
            return store_failure(error);
        return ok();
    }

    Result<void> remove(std::string_view service, std::string_view user) override {
        const std::string s(service), u(user);
        GError* error = nullptr;
        // The returned flag is not used: false without an error can simply mean that nothing
        // matched.
        secret_password_clear_sync(&credential_schema(), nullptr, &error, "service", s.c_str(), "user",
                                   u.c_str(), nullptr);
        if (error != nullptr)
            return store_failure(error);
        // The clear skips entries of a locked collection and still reports nothing
        // matched: only an entry that is really gone counts as deleted.
        GList* left = secret_password_search_sync(&credential_schema(), SECRET_SEARCH_ALL, nullptr, &error,
                                                  "service", s.c_str(), "user", u.c_str(), nullptr);
        // error was still null before the search, so one found here belongs to the search and not
        // to the clear.
        if (error != nullptr)
            return store_failure(error);
        // The search asks for all matches without unlocking anything, so locked items are listed
        // too. A null list is GLib's empty list.
        const bool remains = left != nullptr;
        // The list holds a reference to each item, so the items are released along with it.
        g_list_free_full(left, g_object_unref);
        if (remains)
            return fail("credential store: the keyring that holds the entry is locked");
        return ok();
    }
};

} // namespace

std::unique_ptr<CredentialStore> open_system_credential_store() {
    return std::make_unique<SecretServiceStore>();
}

} // namespace vmq
