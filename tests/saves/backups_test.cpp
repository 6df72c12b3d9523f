// Backups on real file systems: what a backup holds, what a failure leaves, the
// pruning of automatic backups, listing and deleting, and the backup before an
// update.

#include "common/sha256.h"
#include "core/app_state.h"
#include "core/tasks.h"
#include "engine/install_records.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/save_paths.h"
#include "saves/save_settings.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vmq::testing {
namespace {

using ::testing::ElementsAre;

// Runs `action` on its own thread at the first inotify event in `mask` on
// `watched` for which it answers true (it gets the event's name, empty for the
// watched entry itself): a game or the user acting at that moment of a backup.
// The backups below take far longer than the wake-up, so the action lands inside.
class WhenSeen {
  public:
    // The watch is registered before the thread starts, so an event raised right after
    // construction is queued by the kernel even if the thread has not run yet. The eventfd exists
    // only to let the destructor end the wait.
    WhenSeen(const fs::path& watched, std::uint32_t mask, std::function<bool(std::string_view)> action)
        : events_(::inotify_init1(IN_CLOEXEC)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(events_, watched.c_str(), mask), 0) << watched;
        thread_ = std::thread([this, action = std::move(action)] {
            // The records are read in place through a cast, so the buffer needs the alignment of
            // inotify_event. Its size leaves room for several events, each with a full-length
            // name.
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                pollfd fds[2] = {{events_, POLLIN, 0}, {stop_, POLLIN, 0}};
                // A timeout of a minute, a poll error or a stop with no event pending ends the
                // thread with done_ still false. When both descriptors are ready the events win,
                // so an event already queued is still offered to the action before the stop takes
                // effect.
                if (::poll(fds, 2, 60000) <= 0 || (fds[0].revents & POLLIN) == 0)
                    return;
                const ssize_t length = ::read(events_, buffer, sizeof buffer);
                // One read can return several records, so they are walked in turn. A failed read
                // gives -1, which skips this loop and goes back to the poll.
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // The kernel pads names with zero bytes, so the view is built from the C
                    // string and not from len, which counts the padding.
                    if (action(event->len > 0 ? std::string_view(event->name) : std::string_view())) {
                        // Set only after the action has returned, so done() answering true means
                        // its effects are complete.
                        done_ = true;
                        return;
                    }
                    // Here len is used with its padding, because the next record starts after it.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        });
    }
    // The order matters: wake the thread, join it, then close. Closing first could leave it
    // polling a descriptor number that has since been reused. The join also ends all use of what
    // the action captured by reference, so those variables must outlive this object.
    ~WhenSeen() {
        // An eventfd accepts only writes of a full eight-byte integer, which is added to its
        // counter and makes it readable. The thread never reads it, so the stop stays signalled.
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        thread_.join();
        ::close(events_);
        ::close(stop_);
    }
    bool done() const { return done_; }

  private:
    int events_;
    int stop_;
    // Written by the watching thread and read by the test's thread, hence atomic. It is
    // initialised before the constructor body starts the thread.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class BackupsTest : public SaveTest {
  protected:
    // The base set-up goes first, because the saves folder is created below the directory the base
    // provides.
    void SetUp() override {
        SaveTest::SetUp();
        saves = dir / "game" / "saves";
        fs::create_directories(saves);
    }

    // Records a failure without ending the test, since ASSERT macros cannot be used in a function
    // that returns a value. The caller then goes on with a default Backup, whose id must not be
    // taken for a real one.
    Backup make(std::string_view kind, const std::vector<std::string>& roots) {
        auto backup = create_backup(store, roots, "1.0", kind);
        EXPECT_TRUE(backup.ok()) << backup.error();
        return backup.ok() ? backup.value() : Backup{};
    }
    Backup make(std::string_view kind) { return make(kind, {saves.native()}); }

    // Lends the threads of the backups that copy several files at once.
    BlockingPool pool;

    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        // The list is held in a local because looping directly over value() of the temporary
        // Result could refer into an object that is already destroyed.
        const std::vector<Backup> backups = list_backups(store).value();
        for (const Backup& backup : backups)
            out.push_back(backup.kind);
        return out;
    }

    // A copy of an existing backup under another id (as if made when the clock
    // read differently), with another kind.
    void clone_as(const Backup& original, const std::string& id, std::string_view kind) {
        fs::copy(store / "snapshots" / original.id, store / "snapshots" / id, fs::copy_options::recursive);
        snapshot::Manifest manifest = read_manifest(store, original.id).value();
        // The id in the manifest must match the folder name, or read_manifest reports the copy as
        // damaged and the listing fails with it.
        manifest.backup.id = id;
        manifest.backup.kind = std::string(kind);
        write_file(store / "snapshots" / id / "manifest.json", snapshot_manifest_to_bytes(manifest));
    }

    fs::path saves;
};

TEST_F(BackupsTest, BackupHoldsEveryFileOfEveryFolderWithItsHash) {
    const fs::path second = dir / "game" / "config";
    write_file(saves / "slot1.sav", "one");
    write_file(saves / "sub" / "deep" / "slot2.sav", std::string(300000, 'x'));
    // Colons and backslashes are plain characters in a Linux file name, so this is one file
    // directly in the folder and its name must come back unchanged.
    write_file(saves / "a:b\\c.sav", "odd but ordinary");
    fs::create_directories(saves / "empty");
    write_file(second / "persistent", "p");
    ::chmod((saves / "slot1.sav").c_str(), 0640);
    // A fixed moment far in the past, so the copy can only show this modification time if it was
    // carried over from the original.
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (saves / "slot1.sav").c_str(), old_times, 0);

    const auto before = std::chrono::system_clock::now();
    auto backup =
        create_backup(store, {saves.native(), second.native()}, "2.1", "manual", CopyOptions{&pool, 3});
    ASSERT_TRUE(backup.ok()) << backup.error();
    EXPECT_EQ(backup->kind, "manual");
    EXPECT_EQ(backup->version, "2.1");
    // The sizes of the four files add up to 300020; the empty folder contributes nothing.
    EXPECT_EQ(backup->bytes, 3u + 300000u + 16u + 1u);
    // Both sides count whole seconds, so a backup made within the same second gives equal values,
    // which is why equality passes.
    EXPECT_GE(backup->created_at,
              static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count()));

    auto manifest = read_manifest(store, backup->id);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->schema, 1u);
    EXPECT_EQ(manifest->backup, backup.value());
    EXPECT_EQ(manifest->roots, (std::vector<std::string>{saves.native(), second.native()}));
    // Entries are ordered by the index of their folder in the list of roots, then by relative
    // path: "slot1.sav" comes before "sub/..." because l sorts before u. The file of the second
    // root comes last although "persistent" would sort before "slot1.sav".
    EXPECT_THAT(manifest->files,
                ElementsAre(Entry{0, "a:b\\c.sav", sha256_hex("odd but ordinary"), 16},
                            Entry{0, "slot1.sav", sha256_hex("one"), 3},
                            Entry{0, "sub/deep/slot2.sav", sha256_hex(std::string(300000, 'x')), 300000},
                            Entry{1, "persistent", sha256_hex("p"), 1}));

    const fs::path snapshot = store / "snapshots" / backup->id;
    // Each root is stored under its index, not its name, so two roots with the same last component
    // cannot collide.
    EXPECT_EQ(entry_names(snapshot), (std::vector<std::string>{"0", "1", "manifest.json"}));
    EXPECT_EQ(read_file(snapshot / "0" / "sub" / "deep" / "slot2.sav"), std::string(300000, 'x'));
    EXPECT_FALSE(fs::exists(snapshot / "0" / "empty"));
    struct stat copy {};
    ::stat((snapshot / "0" / "slot1.sav").c_str(), &copy);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(copy.st_mode & 0777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1000000000);
    // After a success the staging folder is gone as well.
    EXPECT_EQ(entry_names(store), (std::vector<std::string>{"snapshots"}));
}

TEST_F(BackupsTest, ManyFilesInFlightKeepTheManifestOrder) {
    // Spreads the files over seven folders, so f10 lands in folder 3. Each file holds its own
    // number, so a hash attached to the wrong path would show up in the comparison.
    for (int i = 0; i < 150; ++i)
        write_file(saves / std::to_string(i % 7) / ("f" + std::to_string(i)), std::to_string(i));
    auto one = create_backup(store, {saves.native()}, "1", "manual", CopyOptions{&pool, 1});
    auto many = create_backup(store, {saves.native()}, "1", "manual", CopyOptions{&pool, 8});
    ASSERT_TRUE(one.ok() && many.ok());
    // The run with a setting of 1 serves as the reference order; finishing out of turn in the
    // other run must not change the list.
    EXPECT_EQ(read_manifest(store, one->id)->files, read_manifest(store, many->id)->files);
}

// Chosen folders that exist but hold no files are a success with zero bytes, unlike an empty list
// of folders, which is refused.
TEST_F(BackupsTest, FoldersWithoutFilesGiveAnEmptyBackup) {
    fs::create_directories(saves / "only" / "folders");
    auto backup = create_backup(store, {saves.native()}, "1", "manual");
    ASSERT_TRUE(backup.ok()) << backup.error();
    EXPECT_EQ(backup->bytes, 0u);
    EXPECT_TRUE(read_manifest(store, backup->id)->files.empty());
}

TEST_F(BackupsTest, RefusalsLeaveNoSnapshotAndNoStaging) {
    fs::create_directories(dir / "real" / "saves");
    write_file(dir / "real" / "saves" / "s", "s");
    struct Case {
        const char* name;
        std::vector<std::string> roots;
        std::function<void()> arrange;
        std::string error;
    };
    // The cases share one directory tree and run in order, so what one arranges is still there for
    // the next. The link left in the saves folder does not disturb the last case, which uses
    // another root.
    const Case cases[] = {
        {"no folders", {}, [] {}, std::string(choose_save_folders_first_text)},
        {"folder removed since chosen",
         {(dir / "gone").native()},
         [] {},
         "No such file or directory (os error 2)"},
        {"link inside",
         {saves.native()},
         [&] { fs::create_symlink(dir / "real", saves / "link"); },
         std::string(symbolic_link_text)},
        {"folder above became a link",
         {(dir / "moved" / "saves").native()},
         [&] { fs::create_directory_symlink(dir / "real", dir / "moved"); },
         std::string(symbolic_link_text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Arranged just before the call, so the folder changes only after its path was written
        // down as a root, as it would for a user who chose it earlier.
        c.arrange();
        auto backup = create_backup(store, c.roots, "1", "manual");
        ASSERT_FALSE(backup.ok());
        EXPECT_EQ(backup.error(), c.error);
        EXPECT_TRUE(entry_names(store / "snapshots").empty());
        for (const std::string& name : entry_names(store))
            EXPECT_FALSE(name.starts_with("staging-")) << name;
    }
}

// The game writing a save while it is copied: the hash after the copy differs.
TEST_F(BackupsTest, FileRewrittenDuringTheCopyFailsTheBackup) {
    write_file(saves / "busy.sav", std::string(8 << 20, 'b'));
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> written{0};
    // Overwrites the first eight bytes with a growing number, so the size stays at 8 MiB while the
    // content differs after every write.
    std::thread game([&] {
        const int fd = ::open((saves / "busy.sav").c_str(), O_WRONLY);
        for (std::uint64_t n = 1; !done.load(); ++n) {
            ssize_t ignored = ::pwrite(fd, &n, sizeof n, 0);
            (void)ignored;
            // Stored after the write, so a count of 1000 means that many writes have already been
            // attempted.
            written = n;
        }
        ::close(fd);
    });
    // The game is writing before the copy starts: on a busy machine its thread
    // could otherwise first run after the copy had ended.
    while (written.load() < 1000)
        std::this_thread::yield();
    auto backup = create_backup(store, {saves.native()}, "1", "manual", CopyOptions{&pool, 1});
    // The thread is stopped and joined before the first ASSERT. An ASSERT that fails returns from
    // the test, and destroying a thread that is still joinable would terminate the whole program.
    done = true;
    game.join();
    ASSERT_FALSE(backup.ok());
    EXPECT_EQ(backup.error(), saves_changed_text);
    EXPECT_TRUE(entry_names(store / "snapshots").empty());
    EXPECT_EQ(entry_names(store), std::vector<std::string>{});
}

// Games save by writing a new file and renaming it over the old one. Once the
// backup has opened a save, the name may come to stand for another file, or for
// none: what was read is then not what the folder holds.
TEST_F(BackupsTest, SaveReplacedOrDeletedDuringTheBackupFailsIt) {
    const fs::path slot = saves / "slot1.save";
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"renamed over",
         [&] {
             // The new content goes to a different file first, so the watch on the slot does not
             // see this open. The rename then swaps the name in one step, while the backup's open
             // descriptor still refers to the old file.
             write_file(saves / "slot1.save.tmp", "saved anew");
             fs::rename(saves / "slot1.save.tmp", slot);
         }},
        {"deleted", [&] { fs::remove(slot); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no store and a full-size slot, since the case before it has
        // replaced or deleted the file.
        fs::remove_all(store);
        write_file(slot, std::string(32 << 20, 's'));
        // Declared outside the inner block so the result can be checked after the watcher is
        // joined; the placeholder would show up if the backup were never run.
        Result<Backup> backup = fail("not run");
        {
            // Created after the slot is written, so the first open it sees comes from the backup.
            WhenSeen game(slot, IN_OPEN, [&](std::string_view) {
                c.act();
                return true;
            });
            backup = create_backup(store, {saves.native()}, "1", "manual", CopyOptions{&pool, 1});
            EXPECT_TRUE(game.done());
        }
        // Turns an unexpected success into readable text, so error() is only asked of a failed
        // result.
        EXPECT_EQ(backup.ok() ? std::string("a backup of a file the folder no longer holds") : backup.error(),
                  saves_changed_text);
        EXPECT_TRUE(entry_names(store / "snapshots").empty());
        EXPECT_EQ(entry_names(store), std::vector<std::string>{});
    }
}

// The rename that publishes a backup never replaces anything: a folder that took
// the backup's name meanwhile (a plain rename would silently replace an empty
// one) fails the backup and stays as it was.
TEST_F(BackupsTest, NameTakenAtPublishFailsTheBackupAndReplacesNothing) {
    write_file(saves / "slot1.save", std::string(32 << 20, 's'));
    // The store must exist before the watcher is built, because inotify can only watch an existing
    // entry.
    fs::create_directories(store);
    // Written on the watcher's thread and read here only after the block below has ended, when the
    // destructor's join has made the value visible.
    fs::path taken;
    Result<Backup> backup = fail("not run");
    {
        WhenSeen other(store, IN_CREATE, [&](std::string_view name) {
            // Other entries created in the store are ignored and the wait goes on.
            if (!name.starts_with("staging-"))
                return false;
            // A staging folder carries the id of the backup it will become: "staging-17-3" is to
            // be published as "snapshots/17-3", so the rival folder takes exactly that name.
            taken = store / "snapshots" / name.substr(std::string_view("staging-").size());
            fs::create_directories(taken);
            return true;
        });
        backup = create_backup(store, {saves.native()}, "1", "manual");
        EXPECT_TRUE(other.done());
    }
    EXPECT_EQ(backup.ok() ? std::string("published over ") + taken.native() : backup.error(),
              "File exists (os error 17)");
    // Only the rival folder is there, still empty, so nothing was moved into it or over it.
    EXPECT_EQ(entry_names(store / "snapshots"), std::vector<std::string>{taken.filename().native()});
    EXPECT_TRUE(entry_names(taken).empty());
    EXPECT_EQ(entry_names(store), std::vector<std::string>{"snapshots"});
}

TEST_F(BackupsTest, StagingLeftByACrashIsSweptAtTheNextBackup) {
    write_file(saves / "s", "s");
    write_file(store / "staging-1-1" / "0" / "half.sav", "half");
    write_file(store / "staging-2-2" / "0" / "x", "x");
    // The link makes the sweep refuse this folder, while its neighbour without a link is removed.
    // The refusal does not fail the new backup, which make would report.
    fs::create_symlink(dir, store / "staging-2-2" / "0" / "link");
    make("manual");
    // A staging folder the link rule refuses stays, untouched.
    EXPECT_EQ(entry_names(store), (std::vector<std::string>{"snapshots", "staging-2-2"}));
    EXPECT_TRUE(fs::exists(store / "staging-2-2" / "0" / "x"));
}

// Six automatic backups keep five; manual and pre-restore ones neither count nor go.
TEST_F(BackupsTest, PruningKeepsTheFiveNewestAutomaticBackups) {
    write_file(saves / "s", "s");
    std::vector<Backup> automatic;
    automatic.push_back(make("automatic"));
    make("manual");
    automatic.push_back(make("automatic"));
    make("pre-restore");
    for (int i = 0; i < 4; ++i)
        automatic.push_back(make("automatic"));
    // Newest first. Made in the order automatic, manual, automatic, pre-restore and four more
    // automatic, the eight backups lose only the very first.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"automatic", "automatic", "automatic", "automatic",
                                                 "pre-restore", "automatic", "manual"}));
    EXPECT_FALSE(fs::exists(store / "snapshots" / automatic[0].id));
}

// After the clock went backwards the new backup has the smallest id; it is still
// the one backup of the current saves, so it stays and counts among the five.
TEST_F(BackupsTest, PruningNeverRemovesTheBackupJustMade) {
    write_file(saves / "s", "s");
    // A template for the clones, kept manual and deleted below so that only the five clones remain
    // before the real backup is made.
    const Backup seed = make("manual");
    for (int i = 1; i <= 5; ++i)
        clone_as(seed, std::string(39, '9') + "-000000000" + std::to_string(i), "automatic");
    ASSERT_TRUE(delete_backup(store, seed.id).ok());
    // This is the sixth automatic backup and sorts as the oldest. Pruning by id alone would remove
    // it; instead the clone ending in 1 goes, as the smallest id among the others.
    const Backup made = make("automatic");
    std::vector<std::string> ids;
    const std::vector<Backup> backups = list_backups(store).value();
    for (const Backup& backup : backups)
        ids.push_back(backup.id);
    const std::string future = std::string(39, '9') + "-000000000";
    EXPECT_EQ(ids,
              (std::vector<std::string>{future + "5", future + "4", future + "3", future + "2", made.id}));
}

// Pruning is housekeeping: its failure neither fails the backup nor stops it
// being retried next time.
TEST_F(BackupsTest, PruningFailureKeepsTheNewBackupAndIsRetried) {
    write_file(saves / "s", "s");
    std::vector<Backup> automatic;
    for (int i = 0; i < 5; ++i)
        automatic.push_back(make("automatic"));
    // Deletion refuses a folder that contains a link, so this blocks the removal of the oldest
    // backup, the one pruning picks.
    fs::create_symlink(dir, store / "snapshots" / automatic[0].id / "link");
    auto sixth = create_backup(store, {saves.native()}, "1", "automatic");
    ASSERT_TRUE(sixth.ok()) << sixth.error();
    EXPECT_EQ(kinds().size(), 6u);

    fs::remove(store / "snapshots" / automatic[0].id / "link");
    // The seventh automatic backup. With the link gone, one pass has to remove two, the one that
    // failed before and the one now in excess, to get back to five.
    make("automatic");
    EXPECT_EQ(kinds().size(), 5u);
    EXPECT_FALSE(fs::exists(store / "snapshots" / automatic[0].id));
    EXPECT_FALSE(fs::exists(store / "snapshots" / automatic[1].id));
}

TEST_F(BackupsTest, NoPruningWhileARestoreWaitsForRecovery) {
    write_file(saves / "s", "s");
    for (int i = 0; i < 5; ++i)
        make("automatic");
    // The mere presence of the journal folder, even empty, counts as a restore that is not
    // finished, so the sixth backup is made but nothing is removed.
    fs::create_directories(journal_folder(store));
    make("automatic");
    EXPECT_EQ(kinds().size(), 6u);
}

TEST_F(BackupsTest, ListingAndReadingManifests) {
    // A store without any backups gives an empty list, not an error.
    EXPECT_TRUE(list_backups(store).value().empty());
    write_file(saves / "s", "s");
    const Backup first = make("manual");
    const Backup second = make("automatic");
    // A name that is not a backup id is skipped in the listing.
    fs::create_directories(store / "snapshots" / "abc");
    auto listed = list_backups(store);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), (std::vector<Backup>{second, first}));

    EXPECT_EQ(read_manifest(store, "12a").error(), invalid_backup_id_text);
    EXPECT_EQ(read_manifest(store, "").error(), invalid_backup_id_text);

    // A manifest naming another backup, or of another schema, is damaged.
    snapshot::Manifest manifest = read_manifest(store, first.id).value();
    const fs::path file = store / "snapshots" / first.id / "manifest.json";
    // The manifest stays well formed and only disagrees with the folder it lies in.
    manifest.backup.id = second.id;
    write_file(file, snapshot_manifest_to_bytes(manifest));
    EXPECT_EQ(read_manifest(store, first.id).error(), damaged_backup_text);
    manifest.backup.id = first.id;
    manifest.schema = 2;
    write_file(file, snapshot_manifest_to_bytes(manifest));
    EXPECT_EQ(read_manifest(store, first.id).error(), damaged_backup_text);
    // One damaged manifest fails the whole listing; the intact second backup is not returned on
    // its own.
    EXPECT_EQ(list_backups(store).error(), damaged_backup_text);

    // A folder with an id's name and no manifest, as a deletion cut short leaves
    // it, is passed over.
    ASSERT_TRUE(delete_backup(store, first.id).ok());
    write_file(store / "snapshots" / "123" / "0" / "s", "s");
    EXPECT_EQ(list_backups(store).value(), std::vector<Backup>{second});
}

// What deletions cut short leave behind (a backup folder without its manifest, a
// "deleting-" folder) goes at the next backup, as a staging folder does.
TEST_F(BackupsTest, LeftoversOfDeletionsAreSweptAtTheNextBackup) {
    write_file(saves / "s", "s");
    write_file(store / "snapshots" / "123" / "0" / "s", "s");
    write_file(store / "deleting-456" / "0" / "s", "s");
    write_file(store / "deleting-456" / "manifest.json", "{}");
    const Backup made = make("manual");
    EXPECT_FALSE(fs::exists(store / "snapshots" / "123"));
    EXPECT_FALSE(fs::exists(store / "deleting-456"));
    EXPECT_EQ(list_backups(store).value(), std::vector<Backup>{made});
}

TEST_F(BackupsTest, Deleting) {
    write_file(saves / "s", "s");
    const Backup backup = make("manual");
    // Deleting a backup that does not exist succeeds, so a repeated deletion is harmless, but an
    // ill-formed id is refused.
    EXPECT_TRUE(delete_backup(store, "123-4").ok());
    EXPECT_EQ(delete_backup(store, "12x").error(), invalid_backup_id_text);

    // The link points at the folder that holds the live saves, so a deletion that followed it
    // would destroy them.
    fs::create_symlink(dir / "game", store / "snapshots" / backup.id / "0" / "link");
    EXPECT_EQ(delete_backup(store, backup.id).error(), symbolic_link_text);
    // The manifest is still in place, so the refusal came before anything was removed and the
    // backup remains usable.
    EXPECT_TRUE(fs::exists(store / "snapshots" / backup.id / "manifest.json"));
    EXPECT_TRUE(fs::exists(saves / "s"));

    fs::remove(store / "snapshots" / backup.id / "0" / "link");
    // A leftover of an earlier deletion of the same id is no obstacle.
    write_file(store / ("deleting-" + backup.id) / "old", "x");
    EXPECT_TRUE(delete_backup(store, backup.id).ok());
    EXPECT_TRUE(list_backups(store).value().empty());
    EXPECT_EQ(entry_names(store), std::vector<std::string>{"snapshots"});
}

// Points the store at the folder the application derives for this game and platform, so that
// settings and backups written by the tests are the ones backup_before_update finds.
class BackupBeforeUpdateTest : public BackupsTest {
  protected:
    void SetUp() override {
        BackupsTest::SetUp();
        // Must be set before the store path is derived from it.
        app.data_dir = dir / "data";
        store = backup_key_dir(app, "game", "pc").value();
        // Collects each reported phase, so a test can tell whether a backup was announced at all.
        tracker = start_transfer_attempt([this](const TransferProgress& p) { phases.push_back(p.phase); });
        write_file(saves / "s", "s");
    }
    // An ASSERT that fails in here leaves only this helper, not the test that called it.
    void install() {
        ASSERT_TRUE(upsert_install_record(state, installed_records_path(app).value(), "game",
                                          (dir / "game").native(), "3.0", "pc")
                        .ok());
    }

    App app;
    AppState state;
    std::shared_ptr<TransferTracker> tracker;
    std::vector<std::string> phases;
};

TEST_F(BackupBeforeUpdateTest, NothingToBackUp) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case lacks one of the three conditions for a backup: an install record, chosen folders,
    // or the automatic setting.
    const Case cases[] = {
        {"not installed", [&] { ASSERT_TRUE(set_save_roots(store, {saves.native()}).ok()); }},
        {"no save folders", [&] { install(); }},
        {"automatic backups off",
         [&] {
             install();
             ASSERT_TRUE(set_save_roots(store, {saves.native()}).ok());
             ASSERT_TRUE(set_automatic_backups(store, false).ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this wipe the folders chosen in the first case would still be set in the second,
        // which needs none.
        fs::remove_all(dir / "data");
        c.arrange();
        // Having nothing to back up is a success, so the update may go ahead.
        EXPECT_TRUE(backup_before_update(app, "game", "pc", *tracker).ok());
        EXPECT_TRUE(phases.empty());
        EXPECT_FALSE(fs::exists(store / "snapshots"));
    }
}

TEST_F(BackupBeforeUpdateTest, BacksUpWithTheInstalledVersion) {
    install();
    ASSERT_TRUE(set_save_roots(store, {saves.native()}).ok());
    auto done = backup_before_update(app, "game", "pc", *tracker);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(phases, std::vector<std::string>{"backing-up"});
    auto backups = list_backups(store);
    ASSERT_EQ(backups->size(), 1u);
    EXPECT_EQ(backups->front().kind, "automatic");
    // The version comes from the install record written by install(), since the call itself is
    // given none.
    EXPECT_EQ(backups->front().version, "3.0");
}

TEST_F(BackupBeforeUpdateTest, FailuresStopTheUpdate) {
    install();
    ASSERT_TRUE(set_save_roots(store, {saves.native()}).ok());
    // The folder is still listed in the settings but no longer exists, so the failure arises in
    // the backup itself.
    fs::remove_all(saves);
    EXPECT_EQ(backup_before_update(app, "game", "pc", *tracker).error(),
              "Save backup failed; update was not started: No such file or directory (os error 2)");

    // The settings' own failure comes unprefixed.
    write_file(config_folder(store) / "9-9.json", "{");
    auto damaged = backup_before_update(app, "game", "pc", *tracker);
    ASSERT_FALSE(damaged.ok());
    // The saves folder is still missing, so an error without the prefix also shows that the
    // settings are read before the backup is tried.
    EXPECT_FALSE(damaged.error().starts_with("Save backup failed")) << damaged.error();
}

} // namespace
} // namespace vmq::testing
