// The save commands as the pages call them: through the command table and real
// dispatch (the task pool, the guard, the blocking pool), and through vmq-run.

#include "app/command_table.h"
#include "engine/install_records.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/game_admission.h"
#include "saves/restore.h"
#include "saves/save_commands.h"
#include "saves/save_roots.h"
#include "saves/save_settings.h"
#include "support/app_harness.h"

#include <array>
#include <cstdio>
#include <gmock/gmock.h>
#include <optional>

namespace vmq::testing {
namespace {

std::string err(std::string_view text) {
    return "err " + std::string(text);
}

class SaveCommandTable : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        test::HarnessSettings settings;
        settings.data_dir = dir / "data";
        harness.emplace(settings);
        store = backup_key_dir(app(), "game", "pc").value();
        saves = dir / "game" / "saves";
        write_file(saves / "slot.sav", "slot");
    }

    App& app() { return harness->app(); }
    void install(const std::string& slug = "game", const std::string& platform = "pc") {
        ASSERT_TRUE(upsert_install_record(harness->state(), installed_records_path(app()).value(), slug,
                                          (dir / "game").native(), "4.2", platform)
                        .ok());
    }
    // "saves_action" for game/pc with the given further members, e.g. R"("action":"backup")".
    std::string act(const std::string& members, const std::string& platform = "pc") {
        return harness->answer("saves_action",
                               R"({"slug":"game","platform":")" + platform + R"(",)" + members + "}");
    }
    std::string roots_member() const { return R"("roots":[")" + saves.native() + R"("])"; }

    std::optional<test::AppHarness> harness;
    fs::path saves;
};

TEST_F(SaveCommandTable, AndroidAnswersWithoutTouchingAnything) {
    EXPECT_EQ(harness->answer("saves_info", R"({"slug":"game","platform":"android"})"),
              R"(ok {"supported":false,"roots":[],"automatic":false,"backups":[],"recoveryPending":false})");
    // Refused before the guard: neither the busy game nor a pending restore is
    // looked at, and no lock file is made.
    harness->state().busy_games->value.insert(game_key("game", "android"));
    fs::create_directories(journal_folder(backup_key_dir(app(), "game", "android").value()));
    for (const char* action : {"backup", "recover", "roots", "Backup"})
        EXPECT_EQ(act(R"("action":")" + std::string(action) + R"(")", "android"), err(android_saves_text))
            << action;
    EXPECT_FALSE(fs::exists(dir / "data" / "game-locks"));
}

TEST_F(SaveCommandTable, InfoOfAGameWithoutAStore) {
    EXPECT_EQ(harness->answer("saves_info", R"({"slug":"game","platform":"pc"})"),
              R"(ok {"supported":true,"roots":[],"automatic":true,"backups":[],"recoveryPending":false})");
    EXPECT_EQ(harness->answer("saves_info", R"({"slug":"game"})"),
              "err invalid args `platform` for command `saves_info`: command saves_info missing required key "
              "platform");
    EXPECT_FALSE(fs::exists(store));
}

// Each action checks what it needs in the order the pages rely on: the install
// record before the backup id, arguments an action does not need are ignored.
TEST_F(SaveCommandTable, ActionsCheckTheirArgumentsInOrder) {
    struct Row {
        std::string members;
        std::string answer;
    };
    const Row not_installed[] = {
        {R"("action":"restore")", err("Game is not installed.")},
        {R"("action":"restore","backupId":"1-1")", err("Game is not installed.")},
        {R"("action":"backup")", err("Game is not installed.")},
        {R"("action":"roots","backupId":"1-1","enabled":true)", err(missing_roots_text)},
        {R"("action":"automatic")", err(missing_setting_text)},
        {R"("action":"delete")", err(missing_backup_text)},
        {R"("action":"delete","backupId":"12a")", err("Invalid backup ID.")},
        {R"("action":"delete","backupId":"123-4")", "ok null"},
        {R"("action":"recover")", "ok null"},
        {R"("action":"Backup")", err(unknown_action_text)},
        {R"("action":"")", err(unknown_action_text)},
        {R"("action":"automatic","enabled":false,"roots":[])", "ok null"},
        {R"("action":"roots",)" + roots_member(), "ok null"},
        {R"("roots":[])", "err invalid args `action` for command `saves_action`: command saves_action "
                          "missing required key action"},
    };
    for (const Row& row : not_installed)
        EXPECT_EQ(act(row.members), row.answer) << row.members;

    install();
    const Row installed[] = {
        {R"("action":"restore")", err(missing_backup_text)},
        {R"("action":"restore","backupId":"1-1")", err("No such file or directory (os error 2)")},
        {R"("action":"backup")", "ok null"},
        {R"("action":"roots","roots":[])", "ok null"},
        {R"("action":"backup")", err(choose_save_folders_first_text)},
    };
    for (const Row& row : installed)
        EXPECT_EQ(act(row.members), row.answer) << row.members;
    EXPECT_THAT(harness->answer("saves_info", R"({"slug":"game","platform":"pc"})"),
                ::testing::StartsWith(R"(ok {"supported":true,"roots":[],"automatic":false,"backups":[{)"));
}

// Save folders are taken in any spelling of their full path and stored canonical;
// two spellings of one folder overlap. Only a relative path or a control character
// is refused as such, and only once no restore waits for recovery.
TEST_F(SaveCommandTable, RootsInAnySpellingAreStoredCanonical) {
    struct Row {
        std::string root;
        std::string answer;
    };
    const std::string canonical = fs::canonical(saves).native();
    fs::create_directories(dir / "game" / "x");
    const std::string spelled = (dir / "." / "game" / "saves").native() + "/";
    const Row rows[] = {
        {spelled, "ok null"},
        {(dir / "game" / "x" / ".." / "saves" / ".").native(), "ok null"},
        {"game/saves",
         err("The folder game/saves is not given by its full path, so the launcher does not use it.")},
        {saves.native() + "\u0085",
         "err invalid args `roots` for command `saves_action`: the text holds the control character U+0085, "
         "which this argument may not hold"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(act(R"("action":"roots","roots":[")" + row.root + R"("])"), row.answer) << row.root;
        if (row.answer == "ok null")
            EXPECT_EQ(load_config(store).value().roots, std::vector<std::string>{canonical}) << row.root;
    }
    EXPECT_EQ(act(R"("action":"roots","roots":[")" + spelled + R"(",")" + saves.native() + R"("])"),
              err(overlap_text));

    // The pending restore is told first, whatever the folders.
    fs::create_directories(journal_folder(store));
    EXPECT_EQ(set_save_roots(store, {"game/saves"}).error(), recover_before_roots_text);
}

// An unknown action is answered only once the guard was granted and the settings
// were read.
TEST_F(SaveCommandTable, UnknownActionAfterTheGuardAndTheSettings) {
    harness->state().busy_games->value.insert(game_key("game", "pc"));
    EXPECT_EQ(act(R"("action":"Backup")"), err(game_busy_text));
    harness->state().busy_games->value.clear();

    write_file(config_folder(store) / "1-1.json", "{");
    const std::string damaged = load_config(store).error();
    EXPECT_EQ(act(R"("action":"Backup")"), err(damaged));
    EXPECT_EQ(act(R"("action":"backup")"), err(damaged));
}

TEST_F(SaveCommandTable, GuardIsFreeAgainWhenTheActionAnswers) {
    install();
    ASSERT_EQ(act(R"("action":"roots",)" + roots_member()), "ok null");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(act(R"("action":"backup")"), "ok null");
        EXPECT_EQ(act(R"("action":"delete","backupId":"x")"), err("Invalid backup ID."));
        EXPECT_TRUE(harness->state().busy_games->value.empty());
    }
    // A guard held elsewhere (a launch, an install) refuses the action.
    auto held = begin_game_operation(app(), harness->state().busy_games, "game", "pc", false);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(act(R"("action":"backup")"), err(game_busy_text));
}

// While a restore journal exists the guard answers every action but "recover",
// before the action's own checks; another platform of the game is not held.
TEST_F(SaveCommandTable, JournalRefusesEveryOtherActionUntilRecovered) {
    install();
    ASSERT_EQ(act(R"("action":"roots",)" + roots_member()), "ok null");
    ASSERT_EQ(act(R"("action":"backup")"), "ok null");
    const std::string canonical = validate_save_roots(store, {saves.native()}).value().front();
    ASSERT_TRUE(write_journal(journal_folder(store), Journal{"5-5", {canonical}, false}).ok());

    for (const std::string& members :
         {R"("action":"roots",)" + roots_member(), std::string(R"("action":"roots","roots":[])"),
          std::string(R"("action":"roots")"), std::string(R"("action":"backup")"),
          std::string(R"("action":"delete","backupId":"1-1")"),
          std::string(R"("action":"restore","backupId":"1-1")"),
          std::string(R"("action":"automatic","enabled":false)"), std::string(R"("action":"Backup")")})
        EXPECT_EQ(act(members), err(restore_pending_text)) << members;
    EXPECT_THAT(harness->answer("saves_info", R"({"slug":"game","platform":"pc"})"),
                ::testing::EndsWith(R"("recoveryPending":true})"));
    EXPECT_EQ(harness->answer("saves_recovery_pending"), R"(ok [{"platform":"pc","slug":"game"}])");
    EXPECT_EQ(act(R"("action":"roots","roots":[])", "mac"), "ok null");

    EXPECT_EQ(act(R"("action":"recover")"), "ok null");
    EXPECT_EQ(read_file(saves / "slot.sav"), "slot");
    EXPECT_EQ(harness->answer("saves_recovery_pending"), "ok []");
    EXPECT_EQ(act(R"("action":"automatic","enabled":false)"), "ok null");
}

// A journal for other folders than the settings' must not lock the game in:
// recovery sets it aside, keeps every folder and names them, and the game is
// usable again. With settings that cannot be read, the journal's own folders are
// the approved ones.
TEST_F(SaveCommandTable, RecoveryOfAnUnmatchedJournalUnlocksTheGame) {
    install();
    ASSERT_EQ(act(R"("action":"roots",)" + roots_member()), "ok null");
    const fs::path other = dir / "other" / "saves";
    write_file(dir / "other" / ".vmq-restore-5-5-0-old" / "slot.sav", "older");
    ASSERT_TRUE(write_journal(journal_folder(store), Journal{"5-5", {other.native()}, false}).ok());

    const std::string answer = act(R"("action":"recover")");
    EXPECT_THAT(answer, ::testing::StartsWith(err(journal_mismatch_text)));
    EXPECT_THAT(answer, ::testing::HasSubstr((dir / "other" / ".vmq-restore-5-5-0-old").native()));
    EXPECT_EQ(read_file(dir / "other" / ".vmq-restore-5-5-0-old" / "slot.sav"), "older");
    EXPECT_EQ(act(R"("action":"backup")"), "ok null");

    // Damaged settings with a journal waiting: recovery with the journal's
    // folders, then the settings set aside.
    ASSERT_TRUE(write_journal(journal_folder(store), Journal{"6-6", {saves.native()}, false}).ok());
    write_file(config_folder(store) / "9-9.json", "{");
    EXPECT_EQ(act(R"("action":"recover")"), "ok null");
    EXPECT_EQ(harness->answer("saves_recovery_pending"), "ok []");
    EXPECT_EQ(act(R"("action":"roots",)" + roots_member()), "ok null");
    EXPECT_EQ(read_file(saves / "slot.sav"), "slot");
}

TEST_F(SaveCommandTable, RecoveryPendingInTheOrderOfTheInstallRecords) {
    EXPECT_EQ(harness->answer("saves_recovery_pending"), "ok []");
    install("game", "pc");
    install("other", "mac");
    install("third", "pc");
    fs::create_directories(journal_folder(backup_key_dir(app(), "third", "pc").value()));
    fs::create_directories(journal_folder(backup_key_dir(app(), "other", "mac").value()));
    EXPECT_EQ(harness->answer("saves_recovery_pending", R"({"ignored":1})"),
              R"(ok [{"platform":"mac","slug":"other"},{"platform":"pc","slug":"third"}])");
}

// Every other guarded command of the game is refused while a journal exists, with
// the guard's text. Commands that are not in the table yet are skipped.
struct GuardedRow {
    const char* name;
    const char* args;
};
const GuardedRow guarded_rows[] = {
    {"install_game", R"({"slug":"game","platform":"pc","installDir":"DIR"})"},
    {"launch_game", R"({"slug":"game","platform":"pc"})"},
    {"verify_game", R"({"slug":"game","platform":"pc"})"},
    {"uninstall_game", R"({"slug":"game","platform":"pc"})"},
    {"locate_existing", R"({"slug":"game","platform":"pc","folder":"DIR"})"},
};

void PrintTo(const GuardedRow& row, std::ostream* out) {
    *out << row.name;
}

class GuardedCommands : public SaveCommandTable, public ::testing::WithParamInterface<GuardedRow> {};

TEST_P(GuardedCommands, RefusedWhileARestoreJournalExists) {
    const GuardedRow& row = GetParam();
    if (find_command(row.name) == nullptr)
        GTEST_SKIP() << row.name << " is not in the command table yet";
    install();
    harness->state().token.value = "token";
    fs::create_directories(journal_folder(store));
    std::string args = row.args;
    if (const std::size_t at = args.find("DIR"); at != std::string::npos)
        args.replace(at, 3, (dir / "game").native());
    EXPECT_EQ(harness->answer(row.name, args), err(restore_pending_text));
    EXPECT_TRUE(fs::exists(saves / "slot.sav"));
}

INSTANTIATE_TEST_SUITE_P(SaveCommandTable, GuardedCommands, ::testing::ValuesIn(guarded_rows),
                         [](const ::testing::TestParamInfo<GuardedRow>& row) { return row.param.name; });

// ---- through the headless runner ----

std::string run_vmq(const std::string& arguments) {
    const std::string command =
        std::string(VMQ_BINARY_DIR) + "/tools/vmq-run/vmq-run " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

TEST_F(SaveCommandTable, ThroughTheHeadlessRunner) {
    install();
    const std::string game = R"("slug":"game","platform":"pc")";
    const std::string script = R"({"cmd":"saves_action","args":{)" + game + R"(,"action":"roots",)" +
                               roots_member() + R"(}}
{"cmd":"saves_action","args":{)" +
                               game + R"(,"action":"automatic","enabled":false}}
{"cmd":"saves_action","args":{)" +
                               game + R"(,"action":"backup"}}
{"cmd":"saves_action","args":{)" +
                               game + R"(,"action":"Backup"}}
{"cmd":"saves_action","args":{"slug":"game","platform":"android","action":"backup"}}
{"cmd":"saves_recovery_pending"}
)";
    write_file(dir / "script.jsonl", script);
    const std::string data = "--data-dir '" + (dir / "data").native() + "'";
    EXPECT_EQ(run_vmq(data + " --script '" + (dir / "script.jsonl").native() + "'"),
              std::string(R"({"ok":null}
{"ok":null}
{"ok":null}
{"err":"Unknown backup action"}
{"err":"Android saves need game-side export support."}
{"ok":[]}
)"));
    const std::string info = run_vmq(data + " saves_info '{" + game + "}'");
    EXPECT_THAT(info, ::testing::StartsWith(R"({"supported":true,"roots":[")" + saves.native() +
                                            R"("],"automatic":false,"backups":[{)"));
    EXPECT_THAT(info, ::testing::EndsWith("\"recoveryPending\":false}\n"));
}

} // namespace
} // namespace vmq::testing
