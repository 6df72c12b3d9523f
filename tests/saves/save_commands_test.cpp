// The bodies of the save commands against a real data folder: the answers of
// "saves_info", each action of "saves_action" with its missing arguments, and
// "saves_recovery_pending".

#include "engine/install_records.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/save_commands.h"

#include <gmock/gmock.h>

namespace vmq::testing {
namespace {

class SaveCommandsTest : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        app.data_dir = dir / "data";
        store = backup_key_dir(app, "game", "pc").value();
        saves = dir / "game" / "saves";
        write_file(saves / "slot.sav", "slot");
    }
    void install(const std::string& slug = "game", const std::string& platform = "pc") {
        ASSERT_TRUE(upsert_install_record(installed_records_path(app).value(), slug, (dir / "game").native(),
                                          "4.2", platform)
                        .ok());
    }
    Result<void> act(SaveAction action) { return saves_action_job(app, "game", "pc", action); }

    App app;
    fs::path saves;
};

TEST_F(SaveCommandsTest, InfoAnswers) {
    EXPECT_EQ(saves_info_job(app, "game", "android").value(), (SavesInfo{false, {}, false, {}, false}));
    EXPECT_EQ(saves_info_job(app, "game", "pc").value(), (SavesInfo{true, {}, true, {}, false}));
    EXPECT_FALSE(fs::exists(dir / "data"));

    install();
    ASSERT_TRUE(act({"roots", std::vector<std::string>{saves.native()}, {}, {}}).ok());
    ASSERT_TRUE(act({"backup", {}, {}, {}}).ok());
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
            ASSERT_FALSE(done.ok());
            EXPECT_EQ(done.error(), c.error);
        }
    }
    install();
    EXPECT_EQ(act({"restore", {}, {}, {}}).error(), missing_backup_text);
    EXPECT_EQ(act({"backup", {}, {}, {}}).error(), choose_save_folders_first_text);
}

TEST_F(SaveCommandsTest, RootsAndAutomaticEachKeepTheOther) {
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
    const std::string id = list_backups(store)->front().id;
    write_file(saves / "slot.sav", "changed");
    ASSERT_TRUE(act({"restore", {}, id, {}}).ok());
    EXPECT_EQ(read_file(saves / "slot.sav"), "slot");
    ASSERT_TRUE(act({"delete", {}, id, {}}).ok());
    ASSERT_EQ(list_backups(store)->size(), 1u);
    EXPECT_EQ(list_backups(store)->front().kind, "pre-restore");
}

// Only the two actions that write the settings get past a damaged record; the
// others report it, as before.
TEST_F(SaveCommandsTest, DamagedSettingsBlockOnlyActionsThatReadThem) {
    write_file(config_folder(store) / "1-1.json", "{");
    EXPECT_FALSE(act({"Backup", {}, {}, {}}).ok());
    EXPECT_NE(act({"Backup", {}, {}, {}}).error(), unknown_action_text);
    EXPECT_FALSE(act({"recover", {}, {}, {}}).ok());
    ASSERT_TRUE(act({"automatic", {}, {}, false}).ok());
    EXPECT_EQ(load_config(store).value(), (Config{{}, false}));
}

TEST_F(SaveCommandsTest, RecoveryPendingListsInstalledGamesWithAJournal) {
    EXPECT_TRUE(saves_recovery_pending(app).value().empty());
    install("game", "pc");
    install("other", "mac");
    install("third", "pc");
    fs::create_directories(journal_folder(backup_key_dir(app, "other", "mac").value()));
    auto pending = saves_recovery_pending(app);
    ASSERT_TRUE(pending.ok()) << pending.error();
    json::Value::Object other;
    other.emplace("slug", "other");
    other.emplace("platform", "mac");
    EXPECT_EQ(pending.value(), std::vector<json::Value>{json::Value(other)});
    App unknown;
    EXPECT_EQ(saves_recovery_pending(unknown).error(), "unknown path");
}

} // namespace
} // namespace vmq::testing
