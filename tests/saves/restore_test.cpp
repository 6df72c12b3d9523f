// Restores and recoveries that run to their end: the round trip, the refusals that
// must change nothing, and recovery of what an interrupted restore left (the crash
// matrix proves the interruptions themselves).

#include "common/sha256.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/restore.h"
#include "saves/save_paths.h"

#include <gmock/gmock.h>

namespace vmq::testing {
namespace {

using ::testing::HasSubstr;

// Both save folders sit in parents of their own, a in dir/one and b in dir/two, and a folder's
// place in the list given to create_backup becomes its root number. With roots, a is therefore
// root 0 and b is root 1, which the manifest edits and work folder names below depend on.
class RestoreTest : public TwoRootSaveTest {
  protected:
    // Both folders exist and are empty before each test, so a test can take a backup of nothing at
    // all, as EmptyBackupEmptiesEveryFolder does.
    void SetUp() override {
        TwoRootSaveTest::SetUp();
        fs::create_directories(a);
        fs::create_directories(b);
    }

    // A function that returns a value cannot use ASSERT_TRUE, so a failed backup is recorded as a
    // test failure and the caller goes on with a default Backup.
    Backup backup(const std::vector<std::string>& which, std::string_view kind = "manual") {
        auto made = create_backup(store, which, "1.0", kind);
        EXPECT_TRUE(made.ok()) << made.error();
        return made.ok() ? made.value() : Backup{};
    }

    // Rewrites only manifest.json and leaves the copied files alone, so a test can make the two
    // disagree. An undo step reads back the manifest its own arrange step spoiled, so these tests
    // count on read_manifest accepting such entries and leaving their refusal to restore_backup.
    void edit_manifest(const Backup& of, const std::function<void(snapshot::Manifest&)>& change) {
        snapshot::Manifest manifest = read_manifest(store, of.id).value();
        change(manifest);
        write_file(store / "snapshots" / of.id / "manifest.json", snapshot_manifest_to_bytes(manifest));
    }
};

TEST_F(RestoreTest, RestorePutsBackExactlyTheBackedUpFiles) {
    write_file(a / "slot1.sav", "one");
    write_file(a / "sub" / "slot2.sav", std::string(200000, 's'));
    write_file(b / "persistent", "p");
    const std::string backed_up = digest();
    const Backup saved = backup(roots);

    // The changes cover an edited file, an added file, a removed folder and an added empty folder.
    // A restore that only copied files over the current state would leave new.sav behind and fail
    // the digest.
    write_file(a / "slot1.sav", "changed");
    write_file(a / "new.sav", "new");
    fs::remove_all(a / "sub");
    fs::create_directories(b / "empty");
    const std::string changed = digest();

    auto restored = restore_backup(store, roots, saved.id, "1.1");
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(digest(), backed_up);
    EXPECT_FALSE(restore_pending(store));
    EXPECT_TRUE(work_folders().empty());

    // The saves as they were before the restore live on as a pre-restore backup.
    auto backups = list_backups(store);
    // The two are the manual backup and the one the restore made. The later one is expected at the
    // front, so the list runs from newest to oldest.
    ASSERT_EQ(backups->size(), 2u);
    EXPECT_EQ(backups->front().kind, "pre-restore");
    EXPECT_EQ(backups->front().version, "1.1");
    // Restoring the pre-restore backup undoes the first restore, which proves that it holds
    // complete saves and not just an entry in the list.
    auto again = restore_backup(store, roots, backups->front().id, "1.1");
    ASSERT_TRUE(again.ok()) << again.error();
    // Empty folders are not part of a backup.
    fs::create_directories(b / "empty");
    EXPECT_EQ(digest(), changed);
}

TEST_F(RestoreTest, EmptyBackupEmptiesEveryFolder) {
    const Backup empty = backup(roots);
    write_file(a / "x.sav", "x");
    write_file(b / "deep" / "y", "y");
    ASSERT_TRUE(restore_backup(store, roots, empty.id, "1").ok());
    EXPECT_EQ(digest(), "--\n");
    // The front entry is the pre-restore backup of x.sav and y, one byte each, hence 2 bytes.
    EXPECT_EQ(list_backups(store)->front().bytes, 2u);
}

// Every refusal comes before anything changes: the saves, the store's backups and
// the journal are as before.
TEST_F(RestoreTest, RefusalsChangeNothing) {
    write_file(a / "slot.sav", "slot");
    write_file(a / "other.sav", "other");
    write_file(b / "c", "c");
    const Backup both = backup(roots);
    // The same two folders with their root numbers swapped: restoring this by number would put the
    // files of b into a.
    const Backup reversed = backup({b.native(), a.native()});
    const Backup only_a = backup({a.native()});
    write_file(a / "slot.sav", "now");
    // Taken after slot.sav was changed to "now", so the current state differs from every backup
    // and a restore that went through by mistake would show in the digest.
    const std::string now = digest();
    const std::string different(different_folders_text);
    const std::string damaged(backup_verification_text);
    const std::string invalid(invalid_manifest_text);

    // The cases run one after another on the same store, so undo must put back exactly what
    // arrange spoiled. It defaults to doing nothing for cases that only pass another id.
    struct Case {
        const char* name;
        std::string id;
        std::function<void()> arrange;
        std::string error;
        std::function<void()> undo = [] {};
    };
    const fs::path file = store / "snapshots" / both.id / "0" / "slot.sav";
    // "SLOT" is as long as "slot", so only the content can give it away, while "slo" also differs
    // in size. The manifest edits rely on the order of entries: front() is other.sav in root 0 and
    // back() is c in root 1. With two folders the valid root numbers are 0 and 1, so 2 is the
    // first one out of range.
    const Case cases[] = {
        {"fewer folders", only_a.id, [] {}, different},
        {"other order", reversed.id, [] {}, different},
        {"other text", both.id,
         [&] { edit_manifest(both, [&](auto& m) { m.roots[1] = (dir / "x").native(); }); }, different,
         [&] { edit_manifest(both, [&](auto& m) { m.roots[1] = b.native(); }); }},
        {"tampered file", both.id, [&] { write_file(file, "SLOT"); }, damaged,
         [&] { write_file(file, "slot"); }},
        {"shortened file", both.id, [&] { write_file(file, "slo"); }, damaged,
         [&] { write_file(file, "slot"); }},
        {"missing file", both.id, [&] { fs::rename(file, dir / "aside"); },
         "No such file or directory (os error 2)", [&] { fs::rename(dir / "aside", file); }},
        {"duplicate entry", both.id,
         [&] { edit_manifest(both, [](auto& m) { m.files.push_back(m.files.front()); }); }, invalid,
         [&] { edit_manifest(both, [](auto& m) { m.files.pop_back(); }); }},
        {"root out of range", both.id, [&] { edit_manifest(both, [](auto& m) { m.files.back().root = 2; }); },
         invalid, [&] { edit_manifest(both, [](auto& m) { m.files.back().root = 1; }); }},
        {"unsafe path", both.id, [&] { edit_manifest(both, [](auto& m) { m.files.front().path = "../x"; }); },
         std::string(unsafe_backup_path_text),
         [&] { edit_manifest(both, [](auto& m) { m.files.front().path = "other.sav"; }); }},
        {"id with a letter", "12a", [] {}, std::string(invalid_backup_id_text)},
        {"journal present", both.id, [&] { fs::create_directories(journal_folder(store)); },
         std::string(recover_previous_first_text), [&] { fs::remove(journal_folder(store)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto restored = restore_backup(store, roots, c.id, "1");
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error(), c.error);
        // Must run before the checks below: the journal folder made by the "journal present" case
        // would itself count as a pending restore.
        c.undo();
        EXPECT_EQ(digest(), now);
        // The three made above. A fourth would mean that a pre-restore backup was taken before the
        // refusal.
        EXPECT_EQ(list_backups(store)->size(), 3u);
        EXPECT_FALSE(restore_pending(store));
        EXPECT_TRUE(work_folders().empty());
    }
    // The same backup restores once everything is undone, so each refusal came from its own case
    // and not from lasting damage.
    ASSERT_TRUE(restore_backup(store, roots, both.id, "1").ok());
}

TEST_F(RestoreTest, RecoveryWithoutAJournalOrWithoutARecord) {
    EXPECT_TRUE(recover_restore(store, roots).ok());
    // A part file without a finished record still counts as pending. Recovery has nothing to act
    // on, so it clears the folder and succeeds, unlike with the unreadable records further down.
    write_file(journal_folder(store) / "5-5.part", "{");
    ASSERT_TRUE(restore_pending(store));
    EXPECT_TRUE(recover_restore(store, roots).ok());
    EXPECT_FALSE(restore_pending(store));
}

// A journal for other save folders than the settings' is not acted on, and since
// the folders cannot be changed while it exists, it must not lock the game for
// good either: it is set aside, nothing is deleted, and the answer names the
// folders it was for and the work folders beside them.
TEST_F(RestoreTest, JournalForOtherFoldersIsSetAsideAndNothingIsDeleted) {
    const fs::path elsewhere = dir / "three" / "saves";
    struct Case {
        const char* name;
        std::vector<std::string> journal_roots;
    };
    const Case cases[] = {
        {"fewer folders", {a.native()}},
        {"other order", {b.native(), a.native()}},
        {"other text", {a.native(), elsewhere.native()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing that the previous round left in the store may carry over into this one.
        fs::remove_all(store);
        write_file(a / "x", "x");
        write_file(elsewhere / "y", "y");
        // The names follow restore_work_path: id 1-1, then root number 0 and "old". They match the
        // journal's id, so a recovery that acted on the journal would find them.
        write_file(dir / "one" / ".vmq-restore-1-1-0-old" / "x", "old");
        write_file(dir / "three" / ".vmq-restore-1-1-1-new" / "y", "new");
        ASSERT_TRUE(write_journal(journal_folder(store), Journal{"1-1", c.journal_roots, false}).ok());
        const std::string before = digest() + tree_digest(dir / "three");

        auto recovered = recover_restore(store, roots);
        ASSERT_FALSE(recovered.ok());
        EXPECT_THAT(recovered.error(), ::testing::StartsWith(std::string(journal_mismatch_text)));
        EXPECT_THAT(recovered.error(), HasSubstr("restore-journal.unmatched-"));
        for (const std::string& root : c.journal_roots)
            EXPECT_THAT(recovered.error(), HasSubstr(root));
        EXPECT_THAT(recovered.error(), HasSubstr((dir / "one" / ".vmq-restore-1-1-0-old").native()));
        // Only the third case lists the folder under dir/three, so only there must the answer name
        // the work folder beside it. The one in dir/one is expected each time because every case
        // lists a.
        if (c.journal_roots.back() == elsewhere.native())
            EXPECT_THAT(recovered.error(), HasSubstr((dir / "three" / ".vmq-restore-1-1-1-new").native()));
        EXPECT_FALSE(restore_pending(store));
        EXPECT_EQ(digest() + tree_digest(dir / "three"), before);
        // The mismatch is reported once: with the journal set aside, the next recovery has nothing
        // to do.
        EXPECT_TRUE(recover_restore(store, roots).ok());
        fs::remove_all(dir / "one" / ".vmq-restore-1-1-0-old");
        fs::remove_all(dir / "three");
    }
}

// A journal that cannot be read must not lock the game for good, and must not
// cost any saves either: it is set aside and every work folder stays.
TEST_F(RestoreTest, DamagedJournalIsSetAsideAndNothingIsDeleted) {
    struct Case {
        const char* name;
        std::string record;
    };
    // The records fail at different depths: the first does not parse, the second is valid JSON of
    // the wrong shape, and the third has the right fields but an id that would lead out of the
    // folder if it became part of a path.
    const Case cases[] = {
        {"not JSON", "{\"id\":"},
        {"not a journal", "[1,2]"},
        {"an id that is no id", R"({"id":"../x","roots":[],"committed":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(store);
        write_file(a / "x", "x");
        // No record gives the id 7-7 or any folder, so the work folders must be found without its
        // content. One lies beside each save folder, and the answer must name both.
        write_file(dir / "one" / ".vmq-restore-7-7-0-old" / "x", "old");
        fs::create_directories(dir / "two" / ".vmq-restore-7-7-1-new");
        write_file(journal_folder(store) / "7-7.json", c.record);
        const std::string before = digest();

        auto recovered = recover_restore(store, roots);
        ASSERT_FALSE(recovered.ok());
        EXPECT_THAT(recovered.error(), HasSubstr("restore-journal.damaged-"));
        EXPECT_THAT(recovered.error(), HasSubstr((dir / "one" / ".vmq-restore-7-7-0-old").native()));
        EXPECT_THAT(recovered.error(), HasSubstr((dir / "two" / ".vmq-restore-7-7-1-new").native()));
        EXPECT_FALSE(restore_pending(store));
        EXPECT_EQ(digest(), before);
        // An old folder can hold the only copy of the saves from before a restore, so its content
        // is checked as well as its name.
        EXPECT_EQ(read_file(dir / "one" / ".vmq-restore-7-7-0-old" / "x"), "old");
        fs::remove_all(dir / "one" / ".vmq-restore-7-7-0-old");
        fs::remove_all(dir / "two" / ".vmq-restore-7-7-1-new");
    }
}

TEST_F(RestoreTest, WorkPaths) {
    EXPECT_EQ(restore_work_path(a, "12-3", "0-new").value(), dir / "one" / ".vmq-restore-12-3-0-new");
    EXPECT_EQ(restore_work_path(a, "", "0-new").error(), invalid_restore_id_text);
    EXPECT_EQ(restore_work_path(a, "1x", "0-new").error(), invalid_restore_id_text);
    EXPECT_EQ(restore_work_path("/", "1", "0-new").error(), no_parent_text);
    // The link has exactly the name that id 1 with "0-new" produces, so the path is refused for
    // what already stands there and not for its id.
    fs::create_directory_symlink(dir, dir / "one" / ".vmq-restore-1-0-new");
    EXPECT_EQ(restore_work_path(a, "1", "0-new").error(), symbolic_link_text);
}

TEST_F(RestoreTest, SaveFolderInAReadOnlyFolderIsRefusedBeforeTheJournal) {
    write_file(a / "x", "x");
    const Backup saved = backup(roots);
    // The restore's result and the journal's state come back as one string. Had a journal been
    // written before the refusal, " pending" would be appended and the comparison would fail.
    const std::string answer =
        run_in_mount_namespace([&] { return bind_mount(dir / "one", dir / "one", true); },
                               [&] {
                                   auto restored = restore_backup(store, roots, saved.id, "1");
                                   std::string out = restored.ok() ? "ok" : restored.error();
                                   return out + (restore_pending(store) ? " pending" : "");
                               });
    // A system that does not allow the mount setup skips the test instead of failing it.
    if (answer.starts_with("skip: "))
        GTEST_SKIP() << answer.substr(6);
    // The message names dir/one, the parent, because replacing a save folder means changing
    // entries in the folder that holds it.
    EXPECT_EQ(answer,
              "The folder that holds this save folder is not writable, so a restore could not replace it: " +
                  (dir / "one").native() + ".");
}

} // namespace
} // namespace vmq::testing
