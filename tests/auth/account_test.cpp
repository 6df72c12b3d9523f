// restore_session and logout with a fake credential store, directly and through the
// command table as the pages call them.

#include "app/command.h"
#include "auth/account.h"
#include "auth/session_token.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Checks that restoring copies the stored token into the state without touching generation or
// offline, and that a logout either clears everything or fails and leaves everything as it was.
// Each test seeds the fake store, the state and sometimes the cache folder, acts, then compares
// all of them. The functions are called directly or through call(), which goes by the command
// table and waits for the answer. The fixture's App, state and store are those of one harness, so
// both ways see the same session.
class AccountTest : public ::testing::Test {
  protected:
    void SetUp() override { app.data_dir = data; }

    // Snapshots of two accounts and platforms.
    void fill_cache() const {
        // Two keys, so a logout that removed the snapshots of just one account would leave
        // library-cache behind and fail the check.
        for (const char* key : {"account-a-pc", "account-b-mac"}) {
            fs::create_directories(data / "library-cache" / key);
            // The unnamed stream closes at the end of the statement, so the file is complete on
            // disk before the test goes on.
            std::ofstream(data / "library-cache" / key / "1.json") << "{}";
        }
    }
    std::optional<std::string> stored() const { return credentials.stored("vmq-launcher", "token"); }
    // Blocks until the command answers. The promise works whether the answer comes from another
    // thread or before dispatch_command returns; a second answer would make set_value throw.
    Result<std::string> call(const std::string& name, const std::string& args = "{}") {
        std::promise<Result<std::string>> answered;
        auto answer = answered.get_future();
        const bool found = dispatch_command(app, state, CommandCall{name, args, [&](Result<std::string> r) {
                                                                        answered.set_value(std::move(r));
                                                                    }});
        // Without this return an unknown name would wait forever on a promise that no command
        // fulfils.
        if (!found)
            return fail("not in the table");
        return answer.get();
    }

    // Order matters from here down: data is built from temp_, and the references bind to parts of
    // harness, so both must come first.
    vmq::test::TempDir temp_{"vmq-account"};
    fs::path data = temp_.path() / "data";
    test::AppHarness harness;
    App& app = harness.app();
    AppState& state = harness.state();
    test::FakeCredentialStore& credentials = harness.credentials();
};

TEST_F(AccountTest, RestoreSession) {
    struct Row {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> load_fault;
        bool data_dir_known;
        // False stands both for nothing stored and for a failure; restore_session gives no error
        // text.
        bool answer;
        std::optional<std::string> token_after; // the state held "token-held" before
    };
    // The byte ff occurs nowhere in UTF-8. The bytes ed a0 80 carry the bits 1101 100000 000000,
    // which is U+D800, a surrogate that UTF-8 forbids. Both secrets load without a fault, so it is
    // the text check that turns them down.
    const Row rows[] = {
        {"stored token", "token-stored", std::nullopt, true, true, "token-stored"},
        {"nothing stored", std::nullopt, std::nullopt, true, false, "token-held"},
        {"store cannot be read", "token-stored", "credential store: locked", true, false, "token-held"},
        {"data folder unknown", "token-stored", std::nullopt, false, false, "token-held"},
        {"stored secret that is not UTF-8", "token-\xff", std::nullopt, true, false, "token-held"},
        {"stored surrogate code point", "token-\xed\xa0\x80", std::nullopt, true, false, "token-held"},
        {"non-ASCII token", "token-ünïcode ✓", std::nullopt, true, true, "token-ünïcode ✓"},
    };
    for (const Row& row : rows) {
        test::FakeCredentialStore store;
        if (row.stored)
            store.put("vmq-launcher", "token", *row.stored);
        store.refuse_loads(row.load_fault);
        // A copy, so the row's own store and the cleared folder do not reach the fixture's App or
        // the next row.
        App restored = app;
        restored.credentials = &store;
        if (!row.data_dir_known)
            restored.data_dir.clear();
        AppState fresh;
        fresh.token.value = "token-held";
        // Generation 3 and offline true, so a restore that reset either to 0 or false would show.
        fresh.session_generation = 3;
        fresh.offline = true;
        EXPECT_EQ(restore_session(restored, fresh), row.answer) << row.what;
        EXPECT_EQ(fresh.token.value, row.token_after) << row.what;
        EXPECT_EQ(fresh.session_generation.load(), 3u) << row.what;
        EXPECT_TRUE(fresh.offline.load()) << row.what;
    }
}

TEST_F(AccountTest, RestoringTwiceRaisesNothing) {
    credentials.put("vmq-launcher", "token", "token-stored");
    EXPECT_EQ(call("restore_session").value(), "true");
    EXPECT_EQ(call("restore_session").value(), "true");
    EXPECT_EQ(session_token(state).value(), "token-stored");
    // Pairing and logging out raise the generation; restoring does not, however often it runs.
    EXPECT_EQ(state.session_generation.load(), 0u);
}

TEST_F(AccountTest, WithoutAStoreNothingIsRestoredOrKept) {
    app.credentials = nullptr;
    EXPECT_FALSE(restore_session(app, state));
    state.token.value = "token-held";
    // Without a store the entry cannot be deleted, so logout fails before it touches the token in
    // the state.
    EXPECT_EQ(logout(app, state).error(), "no credential store");
    EXPECT_EQ(state.token.value, "token-held");
}

// Every logout clears the session and the cache of every account, stored token or not.
TEST_F(AccountTest, LogoutTwice) {
    credentials.put("vmq-launcher", "token", "token-stored");
    state.token.value = "token-stored";
    fill_cache();

    EXPECT_EQ(call("logout").value(), "null");
    EXPECT_FALSE(stored().has_value());
    EXPECT_EQ(session_token(state).error(), "not logged in");
    EXPECT_EQ(state.session_generation.load(), 1u);
    EXPECT_FALSE(fs::exists(data / "library-cache"));

    // Filled again because the first logout removed it: the second must clear the cache and raise
    // the generation from 1 to 2 although no token is left.
    fill_cache();
    EXPECT_EQ(call("logout").value(), "null");
    EXPECT_EQ(state.session_generation.load(), 2u);
    EXPECT_FALSE(fs::exists(data / "library-cache"));
}

// A stored token that cannot be deleted must not look logged out: the next start would
// sign the member back in. The failure is answered and the session kept whole.
TEST_F(AccountTest, LogoutThatCannotDeleteKeepsTheSession) {
    credentials.put("vmq-launcher", "token", "token-stored");
    credentials.refuse_removes("credential store: Cannot autolaunch D-Bus without X11 $DISPLAY");
    state.token.value = "token-stored";
    fill_cache();

    EXPECT_EQ(call("logout").error(), "credential store: Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_EQ(stored(), "token-stored");
    EXPECT_EQ(state.token.value, "token-stored");
    EXPECT_EQ(state.session_generation.load(), 0u);
    EXPECT_TRUE(fs::exists(data / "library-cache" / "account-a-pc" / "1.json"));
}

TEST_F(AccountTest, LogoutWithoutDataFolderChangesNothing) {
    app.data_dir.clear();
    credentials.put("vmq-launcher", "token", "token-stored");
    state.token.value = "token-stored";
    EXPECT_EQ(logout(app, state).error(), "unknown path");
    // The store would accept the delete here, so the surviving entry shows that the missing data
    // folder is noticed first.
    EXPECT_EQ(stored(), "token-stored");
    EXPECT_EQ(state.token.value, "token-stored");
    EXPECT_EQ(state.session_generation.load(), 0u);
}

} // namespace
} // namespace vmq
