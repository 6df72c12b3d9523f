// The crash matrix: a restore ended by `_exit` at every numbered step (a test
// build's crash points), then recovered, must leave every save folder either as
// it was before the restore or as the backup holds it, never a mix and never a
// loss, with the backup still in the store. Recovery itself is ended at each of
// its steps too, and recovers twice. From outside, a restore of 2,000 files
// (40 MB) is killed with SIGKILL at spread delays.

#include "common/sha256.h"
#include "core/tasks.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/crash_point.h"
#include "saves/restore.h"

#include <csignal>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vmq::testing {
namespace {

// One file at a time, so that the steps are numbered the same in every run.
const CopyOptions one_by_one{nullptr, 1, 4};

class CrashMatrixTest : public TwoRootSaveTest {
  protected:
    // The saves as the backup holds them (no empty folders: a backup keeps none),
    // the backup, then other saves with an empty folder as the current state.
    void arrange() {
        fs::remove_all(dir);
        write_file(a / "slot1.sav", "backed-up slot 1");
        write_file(a / "sub" / "slot2.sav", std::string(70000, '2'));
        write_file(b / "persistent", "backed-up persistent");
        backed_up = digest();
        auto made = create_backup(store, roots, "1.0", "manual", one_by_one);
        ASSERT_TRUE(made.ok()) << made.error();
        backup_id = made->id;

        write_file(a / "slot1.sav", "current slot 1");
        write_file(a / "new.sav", "current only");
        fs::remove_all(a / "sub");
        fs::create_directories(a / "empty");
        write_file(b / "persistent", "current persistent");
        write_file(b / "extra" / "x", "x");
        current = digest();
    }

    // Runs `body` in a child armed to end at `step`; answers its exit status.
    static int in_child(unsigned step, const std::function<bool()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            crash_points::arm(step);
            ::_exit(body() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int crash_restore(unsigned step) {
        return in_child(step,
                        [&] { return restore_backup(store, roots, backup_id, "2.0", one_by_one).ok(); });
    }
    int crash_recovery(unsigned step) {
        return in_child(step, [&] { return recover_restore(store, roots, one_by_one).ok(); });
    }

    // The invariant after a recovery: the saves before the restore or the backup's,
    // the backup intact, nothing left over; and a second recovery changes nothing.
    // Answers whether the restore took effect.
    bool expect_recovered() {
        auto recovered = recover_restore(store, roots, one_by_one);
        EXPECT_TRUE(recovered.ok()) << recovered.error();
        const std::string now = digest();
        EXPECT_TRUE(now == current || now == backed_up) << now;
        EXPECT_FALSE(restore_pending(store));
        EXPECT_TRUE(work_folders().empty()) << ::testing::PrintToString(work_folders());
        auto manifest = read_manifest(store, backup_id);
        EXPECT_TRUE(manifest.ok()) << manifest.error();
        if (manifest.ok()) {
            for (const Entry& entry : manifest->files) {
                const fs::path copy =
                    store / "snapshots" / backup_id / std::to_string(entry.root) / entry.path;
                EXPECT_EQ(sha256_hex(read_file(copy)), entry.sha256) << entry.path;
            }
        }
        auto twice = recover_restore(store, roots, one_by_one);
        EXPECT_TRUE(twice.ok()) << twice.error();
        EXPECT_EQ(digest(), now);
        return now == backed_up;
    }

    std::string backup_id;
    std::string backed_up;
    std::string current;
};

TEST_F(CrashMatrixTest, RestoreEndedAtEveryStepRecovers) {
    unsigned rolled_back = 0;
    unsigned finished = 0;
    unsigned step = 1;
    for (;; ++step) {
        SCOPED_TRACE("restore ended at step " + std::to_string(step));
        arrange();
        const int status = crash_restore(step);
        if (status == 0)
            break;
        ASSERT_EQ(status, crash_points::exit_code);
        (expect_recovered() ? finished : rolled_back) += 1;
        if (HasFailure())
            return;
    }
    EXPECT_EQ(digest(), backed_up);
    // Both ends are reached: early steps roll back, steps after the commit finish.
    EXPECT_GT(rolled_back, 10u);
    EXPECT_GT(finished, 2u);
    EXPECT_GT(step, 20u);
}

TEST_F(CrashMatrixTest, RecoveryEndedAtEveryStepRecoversAgain) {
    for (unsigned step = 1;; ++step) {
        arrange();
        if (crash_restore(step) == 0)
            break;
        for (unsigned recovery_step = 1;; ++recovery_step) {
            SCOPED_TRACE("restore ended at step " + std::to_string(step) + ", recovery at step " +
                         std::to_string(recovery_step));
            arrange();
            ASSERT_EQ(crash_restore(step), crash_points::exit_code);
            const int status = crash_recovery(recovery_step);
            if (status == 0) {
                expect_recovered();
                break;
            }
            ASSERT_EQ(status, crash_points::exit_code);
            expect_recovered();
            if (HasFailure())
                return;
        }
    }
}

// The game started outside the launcher between the crash and the recovery writes
// into the folder that took the backup's place, or makes a save folder anew. The
// rollback brings the old saves back and keeps the new ones as a backup.
TEST_F(CrashMatrixTest, RollbackKeepsSavesWrittenAfterTheCrash) {
    const fs::path old0 = [&] { return restore_work_path(a, "0", "0-old").value().parent_path(); }();
    bool swapped_seen = false;
    bool missing_seen = false;
    for (unsigned step = 1; !(swapped_seen && missing_seen); ++step) {
        SCOPED_TRACE("restore ended at step " + std::to_string(step));
        arrange();
        ASSERT_EQ(crash_restore(step), crash_points::exit_code) << "no step left root 0 swapped";
        bool old_present = false;
        for (const std::string& name : entry_names(old0))
            old_present |= name.starts_with(".vmq-restore-") && name.ends_with("-0-old");
        auto journal = read_newest_json(journal_folder(store));
        const bool committed =
            journal.ok() && journal->has_value() && journal_from_value(**journal)->committed;
        if (!old_present || committed)
            continue;
        const bool root_present = fs::exists(a);
        if (root_present ? swapped_seen : missing_seen)
            continue;
        (root_present ? swapped_seen : missing_seen) = true;

        write_file(a / "after-crash.sav", "written after the crash");
        auto recovered = recover_restore(store, roots, one_by_one);
        ASSERT_TRUE(recovered.ok()) << recovered.error();
        EXPECT_EQ(digest(), current);
        EXPECT_TRUE(work_folders().empty());
        bool kept = false;
        const std::vector<Backup> backups = list_backups(store).value();
        for (const Backup& backup : backups) {
            const snapshot::Manifest manifest = read_manifest(store, backup.id).value();
            bool holds = false;
            for (const Entry& entry : manifest.files) {
                holds |= backup.kind == "pre-restore" && entry.root == 0 && entry.path == "after-crash.sav" &&
                         read_file(store / "snapshots" / backup.id / "0" / "after-crash.sav") ==
                             "written after the crash";
            }
            if (holds)
                EXPECT_EQ(backup.version, "2.0");
            kept |= holds;
        }
        EXPECT_TRUE(kept) << (root_present ? "folder in the backup's place" : "folder made anew");
    }
}

// ---- from outside: SIGKILL during a large restore ----

// 2,000 files of 40 MB in 40 folders, from a seeded generator. Many files keep a
// kill likely to land in the middle of a copy; the bytes are kept small enough
// for the whole save suite to run in well under two minutes on two cores.
void make_large_tree(const fs::path& root, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    for (int i = 0; i < 2000; ++i) {
        const std::size_t size = 4000 + (static_cast<std::size_t>(i) * 7919) % 32001;
        std::string content(size, '\0');
        for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
            const std::uint64_t word = random();
            std::memcpy(content.data() + at, &word, std::min(sizeof word, size - at));
        }
        write_file(root / ("group-" + std::to_string(i % 40)) / ("save-" + std::to_string(i)), content);
    }
}

TEST_F(CrashMatrixTest, LargeRestoreKilledAtSpreadDelaysRecovers) {
    // A forked child has none of the parent's pool threads: each process lends
    // threads from a pool of its own.
    BlockingPool pool;
    const CopyOptions options{&pool, 4, 32};
    const fs::path saves = dir / "big" / "saves";
    const std::vector<std::string> big{saves.native()};
    make_large_tree(saves, 17);
    const std::string state_b = tree_digest(saves);
    auto backup_b = create_backup(store, big, "1", "manual", options);
    ASSERT_TRUE(backup_b.ok()) << backup_b.error();
    for (int i = 0; i < 2000; i += 10)
        write_file(saves / ("group-" + std::to_string(i % 40)) / ("save-" + std::to_string(i)), "rewritten");
    for (int i = 1; i < 2000; i += 50)
        fs::remove(saves / ("group-" + std::to_string(i % 40)) / ("save-" + std::to_string(i)));
    write_file(saves / "added" / "new.sav", std::string(1 << 20, 'n'));
    const std::string state_a = tree_digest(saves);
    auto backup_a = create_backup(store, big, "1", "manual", options);
    ASSERT_TRUE(backup_a.ok()) << backup_a.error();

    const auto restore_in_child = [&](const std::string& id) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            BlockingPool own;
            ::_exit(restore_backup(store, big, id, "1", CopyOptions{&own, 4, 32}).ok() ? 0 : 1);
        }
        return pid;
    };
    const auto drop_other_backups = [&] {
        const std::vector<Backup> backups = list_backups(store).value();
        for (const Backup& backup : backups) {
            if (backup.id != backup_a->id && backup.id != backup_b->id)
                ASSERT_TRUE(delete_backup(store, backup.id).ok());
        }
    };

    // One whole restore (to B) gives the time the kills are spread over.
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(restore_in_child(backup_b->id), &status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(tree_digest(saves), state_b);
    drop_other_backups();

    bool at_b = true;
    constexpr int kills = 5;
    for (int k = 1; k <= kills; ++k) {
        const auto delay = whole * k / (kills + 1);
        SCOPED_TRACE("killed after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
                     " ms");
        const pid_t pid = restore_in_child(at_b ? backup_a->id : backup_b->id);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);

        auto recovered = recover_restore(store, big, options);
        ASSERT_TRUE(recovered.ok()) << recovered.error();
        const std::string now = tree_digest(saves);
        ASSERT_TRUE(now == state_a || now == state_b) << "neither state after the kill";
        at_b = now == state_b;
        EXPECT_FALSE(restore_pending(store));
        EXPECT_TRUE(entry_names(saves.parent_path()) == std::vector<std::string>{"saves"});
        ASSERT_TRUE(read_manifest(store, backup_a->id).ok());
        ASSERT_TRUE(read_manifest(store, backup_b->id).ok());
        drop_other_backups();
    }
}

} // namespace
} // namespace vmq::testing
