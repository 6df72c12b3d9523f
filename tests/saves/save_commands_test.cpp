// The bodies of the save commands against a real data folder: the answers of
// "saves_info", each action of "saves_action" with its missing arguments, and
// "saves_recovery_pending".

#include "core/app_state.h"
#include "engine/install_records.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/save_commands.h"

#include <gmock/gmock.h>

namespace vmq::testing {
namespace {

// Calls the job functions directly with an App and AppState of its own, not through the command
// table. The game folder exists from the start, but no install record does until a test calls
// install().
class SaveCommandsTest : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        app.data_dir = dir / "data";
        // Replaces the placeholder path set by the base SetUp. The path is derived from
        // app.data_dir, so data_dir has to be set first.
        store = backup_key_dir(app, "game", "pc").value();
        saves = dir / "game" / "saves";
        write_file(saves / "slot.sav", "slot");
    }
    // Every record points at the same game folder, whatever the slug or platform. A failed ASSERT
    // here leaves only this helper, not the test that called it.
    void install(const std::string& slug = "game", const std::string& platform = "pc") {
        ASSERT_TRUE(upsert_install_record(state, installed_records_path(app).value(), slug,
                                          (dir / "game").native(), "4.2", platform)
                        .ok());
    }
    // The members of a SaveAction are given by position: action, roots, backup id, automatic. A {}
    // leaves a member unset, which for the roots differs from an empty list: unset is refused,
    // empty clears them.
    Result<void> act(SaveAction action) { return saves_action_job(app, "game", "pc", action); }

    App app;
    AppState state;
    fs::path saves;
};

TEST_F(SaveCommandsTest, InfoAnswers) {
    // Positions are supported, roots, automatic, backups, recovery pending. A pc game without
    // settings already reports automatic as true, while android reports false throughout.
    EXPECT_EQ(saves_info_job(app, "game", "android").value(), (SavesInfo{false, {}, false, {}, false}));
    EXPECT_EQ(saves_info_job(app, "game", "pc").value(), (SavesInfo{true, {}, true, {}, false}));
    // Asking for information must not create the data folder, so this is checked before the steps
    // below store anything.
    EXPECT_FALSE(fs::exists(dir / "data"));

    install();
    ASSERT_TRUE(act({"roots", std::vector<std::string>{saves.native()}, {}, {}}).ok());
    ASSERT_TRUE(act({"backup", {}, {}, {}}).ok());
    // The bare journal folder, with no journal written into it, is enough to count as a pending
    // recovery.
    fs::create_directories(journal_folder(store));
    auto info = saves_info_job(app, "game", "pc");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->roots, std::vector<std::string>{saves.native()});
    EXPECT_TRUE(info->automatic);
    ASSERT_EQ(info->backups.size(), 1u);
    EXPECT_EQ(info->backups[0].version, "4.2");
    EXPECT_EQ(info->backups[0].kind, "manual");
    EXPECT_TRUE(info->recovery_pending);

    // A folder without a manifest is passed over; one damaged manifest fails the
    // whole answer.
    fs::create_directories(store / "snapshots" / "123");
    EXPECT_TRUE(saves_info_job(app, "game", "pc").ok());
    // The same folder was passed over a moment ago; only the unfinished JSON in its manifest turns
    // the answer into an error.
    write_file(store / "snapshots" / "123" / "manifest.json", "{");
    EXPECT_FALSE(saves_info_job(app, "game", "pc").ok());
}

TEST_F(SaveCommandsTest, ActionTable) {
    using Roots = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        SaveAction action;
        std::string error; // empty: success
    };
    // The rows share one store and run in this order with no game installed. The two rows that
    // write settings come last, so the earlier ones meet a store without any.
    const Case cases[] = {
        {"restore without an install, even without an id", {"restore", {}, {}, {}}, "Game is not installed."},
        {"backup without an install", {"backup", {}, {}, {}}, "Game is not installed."},
        {"roots without roots", {"roots", {}, {}, {}}, std::string(missing_roots_text)},
        {"automatic without the setting", {"automatic", {}, {}, {}}, std::string(missing_setting_text)},
        {"delete without an id", {"delete", {}, {}, {}}, std::string(missing_backup_text)},
        {"delete an id with a letter",
         {"delete", {}, std::string("12a"), {}},
         std::string(invalid_backup_id_text)},
        {"delete an id without a backup", {"delete", {}, std::string("123-4"), {}}, ""},
        {"recover with nothing pending", {"recover", {}, {}, {}}, ""},
        {"capitalised action", {"Backup", {}, {}, {}}, std::string(unknown_action_text)},
        {"roots cleared", {"roots", Roots(std::vector<std::string>{}), {}, {}}, ""},
        {"automatic off", {"automatic", {}, {}, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = act(c.action);
        if (c.error.empty()) {
            EXPECT_TRUE(done.ok()) << done.error();
        } else {
            // Stops the test here on an unexpected success, because the next line reads an error
            // that only a failed result has.
            ASSERT_FALSE(done.ok());
            EXPECT_EQ(done.error(), c.error);
        }
    }
    install();
    // The same restore without an id was answered with "Game is not installed." in the table. With
    // a record present the check moves on to the id, which shows the order of the two.
    EXPECT_EQ(act({"restore", {}, {}, {}}).error(), missing_backup_text);
    EXPECT_EQ(act({"backup", {}, {}, {}}).error(), choose_save_folders_first_text);
}

TEST_F(SaveCommandsTest, RootsAndAutomaticEachKeepTheOther) {
    // Automatic is switched off first because it is on by default: if storing the roots dropped
    // the setting, it would read as true again and the comparison below would fail.
    ASSERT_TRUE(act({"automatic", {}, {}, false}).ok());
    ASSERT_TRUE(act({"roots", std::vector<std::string>{saves.native()}, {}, {}}).ok());
    EXPECT_EQ(load_config(store).value(), (Config{{saves.native()}, false}));
    ASSERT_TRUE(act({"automatic", {}, {}, true}).ok());
    EXPECT_EQ(load_config(store).value(), (Config{{saves.native()}, true}));
}

TEST_F(SaveCommandsTest, BackupRestoreAndDeleteThroughActions) {
    install();
    ASSERT_TRUE(act({"roots", std::vector<std::string>{saves.native()}, {}, {}}).ok());
    ASSERT_TRUE(act({"backup", {}, {}, {}}).ok());
    // The id is made by the backup action, so it is read back from the list, where this is the
    // only entry.
    const std::string id = list_backups(store)->front().id;
    // Changed after the backup, so that "slot" can only come back through the restore.
    write_file(saves / "slot.sav", "changed");
    ASSERT_TRUE(act({"restore", {}, id, {}}).ok());
    EXPECT_EQ(read_file(saves / "slot.sav"), "slot");
    ASSERT_TRUE(act({"delete", {}, id, {}}).ok());
    // Two backups existed before the delete: the manual one and one that the restore took itself.
    // Deleting by id must leave the second.
    ASSERT_EQ(list_backups(store)->size(), 1u);
    EXPECT_EQ(list_backups(store)->front().kind, "pre-restore");
}

// Only the two actions that write the settings get past a damaged record; the
// others report it, as before.
TEST_F(SaveCommandsTest, DamagedSettingsBlockOnlyActionsThatReadThem) {
    write_file(config_folder(store) / "1-1.json", "{");
    EXPECT_FALSE(act({"Backup", {}, {}, {}}).ok());
    // The settings are read before the action name is judged, so even an unknown action reports
    // the damaged record instead.
    EXPECT_NE(act({"Backup", {}, {}, {}}).error(), unknown_action_text);
    // No journal waits here, so recover has no folders to fall back on and fails like the others.
    EXPECT_FALSE(act({"recover", {}, {}, {}}).ok());
    ASSERT_TRUE(act({"automatic", {}, {}, false}).ok());
    // The roots come back empty: nothing could be carried over from the damaged record, and the
    // new one loads again.
    EXPECT_EQ(load_config(store).value(), (Config{{}, false}));
}

// Settings that cannot be read while a restore waits: the journal's folders were
// approved when the restore began, so recovery works with them (rolling back or
// finishing as the journal says), and only then sets the settings aside.
TEST_F(SaveCommandsTest, RecoveryWithDamagedSettingsUsesTheJournalsFolders) {
    struct Case {
        const char* name;
        bool committed;
        bool swapped;     // the save folder already moved to "-old", the copy in its place
        std::string slot; // what the save folder holds once recovered
    };
    // Three points at which a restore can stop. Before the commit the old content must win: in
    // "swapped", "current" is fetched back from the "-old" folder. After it, "restored" stays and
    // the "-old" folder goes.
    const Case cases[] = {
        {"copying", false, false, "current"},
        {"swapped", false, true, "current"},
        {"committed", true, true, "restored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing, since the one before leaves a set-aside settings file in
        // the store and its own content in the game folder.
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "game");
        write_file(saves / "slot.sav", "current");
        ASSERT_TRUE(act({"roots", std::vector<std::string>{saves.native()}, {}, {}}).ok());
        // Read back while the settings are still readable, so that the journal names the folder
        // just as the store spelled it.
        const std::string root = load_config(store)->roots.at(0);
        // Both work folders carry the journal's id, 5-5, and lie beside the save folder, where
        // recovery has to find them.
        const fs::path old_folder = dir / "game" / ".vmq-restore-5-5-0-old";
        const fs::path new_folder = dir / "game" / ".vmq-restore-5-5-0-new";
        write_file(new_folder / "slot.sav", "restored");
        if (c.swapped) {
            // The live folder has to move away first, as a rename cannot replace a folder that
            // still holds files.
            fs::rename(saves, old_folder);
            fs::rename(new_folder, saves);
        }
        ASSERT_TRUE(write_journal(journal_folder(store), Journal{"5-5", {root}, c.committed}).ok());
        // The good settings go too, so that the damaged record is the only one left to read.
        fs::remove_all(config_folder(store));
        write_file(config_folder(store) / "9-9.json", "{");

        auto recovered = act({"recover", {}, {}, {}});
        ASSERT_TRUE(recovered.ok()) << recovered.error();
        EXPECT_EQ(read_file(saves / "slot.sav"), c.slot);
        // Neither work folder may remain beside the save folder, whichever way the recovery went.
        EXPECT_EQ(entry_names(dir / "game"), std::vector<std::string>{"saves"});
        EXPECT_FALSE(restore_pending(store));
        // These are the defaults, as if no settings had been stored: the journal's folders serve
        // the recovery but are not written back as save folders.
        EXPECT_EQ(load_config(store).value(), (Config{{}, true}));
        const std::vector<std::string> names = entry_names(store);
        // The damaged record is kept under a new name in the store itself. The suffix varies, so
        // only the start of the name is compared.
        EXPECT_EQ(
            std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return name.starts_with("9-9.json.damaged-"); }),
            1)
            << ::testing::PrintToString(names);
    }
}

TEST_F(SaveCommandsTest, RecoveryPendingListsInstalledGamesWithAJournal) {
    EXPECT_TRUE(saves_recovery_pending(app).value().empty());
    install("game", "pc");
    install("other", "mac");
    install("third", "pc");
    // Only one of the three installed games gets a journal, so the other two records must be left
    // out.
    fs::create_directories(journal_folder(backup_key_dir(app, "other", "mac").value()));
    auto pending = saves_recovery_pending(app);
    ASSERT_TRUE(pending.ok()) << pending.error();
    json::Value::Object other;
    other.emplace("slug", "other");
    other.emplace("platform", "mac");
    EXPECT_EQ(pending.value(), std::vector<json::Value>{json::Value(other)});
    // An App without a data folder must give an error, not an empty list that would read as
    // nothing pending.
    App unknown;
    EXPECT_EQ(saves_recovery_pending(unknown).error(), "unknown path");
}

} // namespace
} // namespace vmq::testing
