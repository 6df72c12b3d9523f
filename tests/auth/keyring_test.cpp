// The real Secret Service, run by tests/with_keyring.sh inside a private D-Bus session
// with its own unlocked keyring: the store itself, then pairing, restoring and logging
// out across separate runs of vmq-run, as the launcher does across restarts.

#include "fake_site/site_routes.h"
#include "platform/credentials.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <string>
#include <sys/wait.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// These suites write and delete the launcher's own entry: never in a real session.
bool in_private_keyring() {
    return std::getenv("VMQ_PRIVATE_KEYRING") != nullptr;
}

TEST(SecretServiceStore, SecretsRoundTripByteForByte) {
    ASSERT_TRUE(in_private_keyring()) << "run through tests/with_keyring.sh";
    auto store = open_system_credential_store();
    const std::string service = "vmq-launcher-store-test";
    const std::string secrets[] = {"token-a", std::string("nul\0inside", 10), "ünïcode ✓",
                                   std::string(5000, 'x')};
    for (const std::string& secret : secrets) {
        ASSERT_TRUE(store->save(service, "token", secret).ok());
        auto loaded = store->load(service, "token");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded.value(), secret);
    }
    // Entries are told apart by user as well as by service.
    auto other = store->load(service, "someone-else");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_FALSE(other.value().has_value());

    ASSERT_TRUE(store->remove(service, "token").ok());
    auto gone = store->load(service, "token");
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_FALSE(gone.value().has_value());
    // Deleting what is not there is no failure.
    EXPECT_TRUE(store->remove(service, "token").ok());
}

struct RunOutcome {
    std::string out;
    int status;
};

class KeyringSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(in_private_keyring()) << "run through tests/with_keyring.sh";
        const char* data_home = std::getenv("XDG_DATA_HOME");
        ASSERT_NE(data_home, nullptr) << "run under tests/with_keyring.sh";
        data = fs::path(data_home) / "com.quenwick.launcher";
        fs::create_directories(data);
        store->edit([](test::SiteData& d) { d.approve_on_poll = true; });
    }

    // One run of vmq-run, as a separate process; `env` goes before it on the command line.
    RunOutcome run(const std::string& arguments, const std::string& env = "") const {
        const std::string line = env + " '" + VMQ_RUNNER + "' --data-dir '" + data.string() + "' --site " +
                                 site.origin() + " " + arguments + " 2>/dev/null";
        FILE* pipe = popen(line.c_str(), "r");
        if (pipe == nullptr)
            return {"", -1};
        std::string out;
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        const int status = pclose(pipe);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    std::optional<std::string> stored() const {
        auto loaded = open_system_credential_store()->load("vmq-launcher", "token");
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        return loaded.ok() ? loaded.value() : std::nullopt;
    }

    test::FakeSite site;
    std::shared_ptr<test::SiteStore> store = test::add_site_routes(site);
    fs::path data;
};

TEST_F(KeyringSession, PairRestoreAndLogOutAcrossRuns) {
    RunOutcome begun = run("pair_begin");
    ASSERT_EQ(begun.status, 0) << begun.out;
    EXPECT_EQ(begun.out, R"(["PAIR-1",")" + site.origin() + R"(/?vmq_pair=PAIR-1"])");

    RunOutcome paired = run(R"(pair_check '{"code":"PAIR-1"}')");
    ASSERT_EQ(paired.status, 0) << paired.out;
    EXPECT_EQ(paired.out, "true");
    EXPECT_EQ(stored(), "token-paired-PAIR-1");

    // A new process finds the token in the keyring and uses it.
    const fs::path script = data / "restore.jsonl";
    std::ofstream(script) << R"({"cmd":"restore_session","args":{}})" << '\n'
                          << R"({"cmd":"load_library_session","args":{"platform":"pc"}})" << '\n';
    RunOutcome restored = run("--script '" + script.string() + "'");
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_TRUE(restored.out.starts_with("{\"ok\":true}\n{\"ok\":{\"me\":{\"userId\":42,")) << restored.out;
    EXPECT_EQ(site.requests_to(test::api_path("/me")).back().header("authorization"),
              "Bearer token-paired-PAIR-1");
    EXPECT_TRUE(fs::exists(data / "library-cache"));

    // Without the session bus the token cannot be deleted: the logout says so.
    RunOutcome cut_off = run("logout", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
    EXPECT_EQ(cut_off.status, 1);
    EXPECT_TRUE(cut_off.out.starts_with("credential store: ")) << cut_off.out;
    EXPECT_EQ(stored(), "token-paired-PAIR-1");

    RunOutcome logged_out = run("logout");
    ASSERT_EQ(logged_out.status, 0) << logged_out.out;
    EXPECT_EQ(logged_out.out, "null");
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(fs::exists(data / "library-cache"));

    EXPECT_EQ(run("restore_session").out, "false");
    EXPECT_EQ(run("logout").out, "null") << "a second logout finds nothing to delete";
}

// Locks every collection of the session's keyring. There is no unlocking it again
// without a prompt, so the test that calls this runs in a keyring of its own.
void lock_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error != nullptr ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_GT(locked, 0);
}

// The Secret Service skips a locked entry when clearing and reports nothing matched;
// a logout must not take that for a deleted token and sign the member back in later.
TEST_F(KeyringSession, LockedKeyringKeepsTheSession) {
    ASSERT_EQ(run("pair_begin").status, 0);
    ASSERT_EQ(run(R"(pair_check '{"code":"PAIR-1"}')").out, "true");
    lock_keyring();

    RunOutcome locked = run("logout");
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.out, "credential store: the keyring that holds the entry is locked");
    // Found whether locked or not, without unlocking.
    SecretSchema schema{};
    schema.name = "com.quenwick.launcher.Credential";
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    GList* left = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                              "vmq-launcher", "user", "token", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_EQ(g_list_length(left), 1u);
    g_list_free_full(left, g_object_unref);
}

} // namespace
} // namespace vmq
