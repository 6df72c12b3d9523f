// The backup store: its place, ids, record folders, the settings (a damaged record
// included), the save folders and the link rule on real file systems.

#include "common/sha256.h"
#include "save_fixture.h"
#include "saves/backup_store.h"
#include "saves/save_paths.h"
#include "saves/save_roots.h"
#include "saves/save_settings.h"
#include "saves/save_tree.h"

#include <gmock/gmock.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vmq::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Exercises the backup store and the save-folder checks on real files below a scratch folder.
// Settings are records in a folder of their own: a change writes a new record and clears the older
// ones, and a load takes the newest. Save folders go through validate_save_roots when they are
// chosen and approved_save_roots when they are used, while collect_save_files and
// remove_tree_checked walk the tree inside them. Calls that could block on a FIFO run in a child
// with a time limit, and mounts are made in a mount namespace, out of reach of the other tests.
class BackupStoreTest : public SaveTest {};

// ---- location and ids ----

TEST_F(BackupStoreTest, KeyDirIsTheDigestOfSlugNulPlatform) {
    App app;
    app.data_dir = dir / "data";
    auto key = backup_key_dir(app, "my-game", "pc");
    ASSERT_TRUE(key.ok()) << key.error();
    // The length of 10 is 7 for my-game, 1 for the NUL and 2 for pc; without it the string would
    // end at the NUL and the platform would drop out of the digest.
    EXPECT_EQ(key.value(), dir / "data" / "save-backups" / sha256_hex(std::string("my-game\0pc", 10)));
    EXPECT_FALSE(fs::exists(dir / "data"));
    EXPECT_NE(backup_key_dir(app, "my-game", "mac").value(), key.value());

    // No data folder is set here, so there is no place to name.
    EXPECT_EQ(backup_key_dir(App{}, "my-game", "pc").error(), "unknown path");
}

TEST_F(BackupStoreTest, RecordIdsAreUniqueAndOrderedWithinOneClockTick) {
    std::string previous;
    // In a tight loop many ids can fall into one tick of the clock. The strict comparison as
    // strings still wants each to sort after the one before, so that names alone give the order of
    // the records.
    for (int i = 0; i < 1000; ++i) {
        const std::string id = new_record_id();
        ASSERT_EQ(id.size(), 50u) << id;
        EXPECT_EQ(id[39], '-');
        EXPECT_TRUE(is_record_id(id));
        EXPECT_GT(id, previous);
        previous = id;
    }
    for (const char* bad : {"", "12a", "1 2", "../1", "1/2"})
        EXPECT_FALSE(is_record_id(bad)) << bad;
    // The check looks at the characters and not at the shape of an id, so a lone dash passes.
    EXPECT_TRUE(is_record_id("-"));
}

// ---- versioned record folders ----

TEST_F(BackupStoreTest, TwoWritesInOneTickLeaveOneFileAndTheSecondIsRead) {
    ASSERT_TRUE(write_config(config_folder(store), Config{{"/a"}, true}).ok());
    ASSERT_TRUE(write_config(config_folder(store), Config{{"/b"}, false}).ok());
    EXPECT_EQ(entry_names(config_folder(store)).size(), 1u);
    auto config = load_config(store);
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config.value(), (Config{{"/b"}, false}));
    EXPECT_EQ(read_file(config_folder(store) / entry_names(config_folder(store))[0]),
              R"({"roots":["/b"],"automatic":false})");
}

TEST_F(BackupStoreTest, ReaderTakesTheNewestJsonAloneAndTheNextWriteCleansUp) {
    const fs::path folder = config_folder(store);
    write_file(folder / "1-1.json", R"({"roots":["/old"],"automatic":true})");
    write_file(folder / "2-1.json", R"({"roots":["/new"],"automatic":false})");
    // The highest name of the three, but without the .json ending the reader ignores it.
    write_file(folder / "3-1.part", R"({"roots":["/part"],"automatic":true})");
    EXPECT_EQ(load_config(store).value(), (Config{{"/new"}, false}));

    // No fallback: a broken newest record fails with the JSON reader's text.
    write_file(folder / "2-1.json", R"({"roots":[)");
    // 1-1.json is still sound here, yet its /old must not come back in place of the broken record.
    auto broken = load_config(store);
    ASSERT_FALSE(broken.ok());
    EXPECT_THAT(broken.error(), HasSubstr("line 1"));

    ASSERT_TRUE(write_config(folder, Config{{}, true}).ok());
    // The write cleared the older record, the broken one and the .part file alike.
    EXPECT_EQ(entry_names(folder).size(), 1u);
    EXPECT_EQ(load_config(store).value(), (Config{{}, true}));
}

TEST_F(BackupStoreTest, NoConfigReadsAsNoFoldersAndAutomaticOn) {
    EXPECT_EQ(load_config(store).value(), (Config{{}, true}));
    auto none = read_newest_json(dir / "nowhere");
    // A folder that does not exist is a success without a value, to be told apart from a record
    // that cannot be read.
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST_F(BackupStoreTest, RecordFolderBehindALinkIsRefused) {
    fs::create_directories(store);
    fs::create_directories(dir / "elsewhere");
    // The link stands in the place of the record folder itself; reading and writing both have to
    // stop there instead of reaching elsewhere.
    fs::create_directory_symlink(dir / "elsewhere", config_folder(store));
    EXPECT_EQ(load_config(store).error(), symbolic_link_text);
    EXPECT_EQ(write_config(config_folder(store), Config{{}, true}).error(), symbolic_link_text);
}

// A damaged settings record must not lock the game's settings: each change
// replaces it and keeps the damaged file in the store.
TEST_F(BackupStoreTest, DamagedSettingsAreSetAsideByEitherChange) {
    const fs::path saves = dir / "saves";
    fs::create_directories(saves);
    struct Case {
        const char* damage;
        bool change_roots;
        Config expected;
    };
    // A damaged record gives up nothing, even where a field can be read: the second row holds
    // automatic false but no roots, and after the change automatic is back at its default of true.
    // The third is valid JSON but not an object.
    const Case cases[] = {
        {R"({"roots":)", true, Config{{saves.native()}, true}},
        {R"({"automatic":false})", true, Config{{saves.native()}, true}},
        {R"(["x"])", false, Config{{}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        fs::remove_all(store);
        write_file(config_folder(store) / "5-1.json", c.damage);
        ASSERT_FALSE(load_config(store).ok());
        Result<void> changed =
            c.change_roots ? set_save_roots(store, {saves.native()}) : set_automatic_backups(store, false);
        ASSERT_TRUE(changed.ok()) << changed.error();
        EXPECT_EQ(load_config(store).value(), c.expected);
        std::vector<std::string> kept;
        // The damaged file must turn up in the store itself, out of the record folder that loads
        // read and writes clean.
        for (const std::string& name : entry_names(store)) {
            if (name.starts_with("5-1.json.damaged-"))
                kept.push_back(name);
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(store / kept[0]), c.damage);
    }
}

TEST_F(BackupStoreTest, EachChangeKeepsTheOtherField) {
    const fs::path a = dir / "a";
    fs::create_directories(a);
    ASSERT_TRUE(set_automatic_backups(store, false).ok());
    ASSERT_TRUE(set_save_roots(store, {a.native()}).ok());
    EXPECT_EQ(load_config(store).value(), (Config{{a.native()}, false}));
    ASSERT_TRUE(set_automatic_backups(store, true).ok());
    EXPECT_EQ(load_config(store).value(), (Config{{a.native()}, true}));
    // An empty list clears the folders and still leaves automatic as it was.
    ASSERT_TRUE(set_save_roots(store, {}).ok());
    EXPECT_EQ(load_config(store).value(), (Config{{}, true}));
}

TEST_F(BackupStoreTest, RestorePendingIsAnyJournalEntry) {
    EXPECT_FALSE(restore_pending(store));
    // An empty folder at the journal's place is enough, and so is the empty file further down:
    // presence decides, not type or content.
    fs::create_directories(journal_folder(store));
    EXPECT_TRUE(restore_pending(store));
    EXPECT_EQ(set_save_roots(store, {}).error(), recover_before_roots_text);
    fs::remove(journal_folder(store));
    write_file(journal_folder(store), "");
    EXPECT_TRUE(restore_pending(store));
}

// ---- save folders ----

TEST_F(BackupStoreTest, SaveFolderTable) {
    const fs::path a = dir / "a";
    const fs::path b = dir / "b";
    fs::create_directories(a / "inner");
    fs::create_directories(b);
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    fs::create_directories(dir / "real" / "saves");
    write_file(dir / "file", "x");
    fs::create_directories(store / "inside");
    fs::create_directories(dir / "c:d");
    fs::create_directories(dir / "e\\f");
    const std::string missing_text = "No such file or directory (os error 2)";
    const std::string overlap(overlap_text);
    const std::string choose(choose_save_folder_text);

    // One choice of folders and its outcome. With an empty error, stored is the list that must
    // come back, canonical and in the order given.
    struct Case {
        std::vector<std::string> roots;
        std::string error; // empty: accepted
        std::vector<std::string> stored = {};
    };
    // Overlap is refused for parent and child in either order, and against the store for a folder
    // inside it or above it. The root folder gets the choose text instead, though it lies above
    // everything. A link is refused as the chosen folder itself but resolved higher up, and
    // a/inner/../. is stored as a.
    const Case cases[] = {
        {{}, "", {}},
        {{a.native(), b.native()}, "", {a.native(), b.native()}},
        {{(dir / "a" / "inner" / ".." / ".").native()}, "", {a.native()}},
        {{a.native(), a.native()}, overlap},
        {{a.native(), (a / "inner").native()}, overlap},
        {{(a / "inner").native(), a.native()}, overlap},
        {{store.native()}, overlap},
        {{(store / "inside").native()}, overlap},
        {{(dir / "data").native()}, overlap},
        {{dir.native()}, overlap},
        {{"/"}, choose},
        {{(dir / "file").native()}, choose},
        {{(dir / "gone").native()}, missing_text},
        {{(dir / "link").native()}, std::string(symbolic_link_text)},
        // A link above the folder is resolved and the folder stored canonical.
        {{(dir / "link" / "saves").native()}, "", {(dir / "real" / "saves").native()}},
        // ':' and '\' are ordinary characters here.
        {{(dir / "c:d").native(), (dir / "e\\f").native()},
         "",
         {(dir / "c:d").native(), (dir / "e\\f").native()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.roots));
        auto stored = validate_save_roots(store, c.roots);
        if (c.error.empty()) {
            ASSERT_TRUE(stored.ok()) << stored.error();
            EXPECT_EQ(stored.value(), c.stored);
        } else {
            ASSERT_FALSE(stored.ok());
            EXPECT_EQ(stored.error(), c.error);
        }
    }
}

TEST_F(BackupStoreTest, NamesThatAreNotUtf8AreRefusedNamingThem) {
    // Two literals, because \xffe would be read as one hex escape.
    const fs::path odd = dir / std::string("sav\xff"
                                           "e");
    fs::create_directories(odd);
    auto stored = validate_save_roots(store, {odd.native()});
    ASSERT_FALSE(stored.ok());
    EXPECT_THAT(stored.error(), HasSubstr("sav\\xFFe"));

    const fs::path saves = dir / "saves";
    write_file(saves / "ok.sav", "1");
    // C3 opens a two-byte sequence and the bracket cannot continue it. One such name fails the
    // whole walk, although ok.sav is fine.
    write_file(saves / "sub" / std::string("bad\xc3(.sav"), "2");
    auto files = collect_save_files(saves);
    ASSERT_FALSE(files.ok());
    EXPECT_THAT(files.error(), HasSubstr((saves / "sub").native() + "/bad\\xC3(.sav"));
    // Removal does not care.
    EXPECT_TRUE(remove_tree_checked(saves).ok());
    EXPECT_FALSE(fs::exists(saves));
}

// A folder chosen while it was canonical is refused once a folder above it became
// a link: the backup would read another place than the one the user picked.
TEST_F(BackupStoreTest, StoredFolderBehindANewLinkIsRefusedAtUse) {
    fs::create_directories(dir / "home" / "saves");
    auto chosen = validate_save_roots(store, {(dir / "home" / "saves").native()});
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_TRUE(approved_save_roots(store, chosen.value()).ok());

    // The chosen path still leads to the same folder, now through the link. Validation would
    // resolve such a link and store the new place; the check at use must refuse it.
    fs::rename(dir / "home", dir / "moved");
    fs::create_directory_symlink(dir / "moved", dir / "home");
    EXPECT_EQ(approved_save_roots(store, chosen.value()).error(), symbolic_link_text);
}

TEST_F(BackupStoreTest, WalkSortsByBytesAndSkipsEmptyFolders) {
    const fs::path saves = dir / "saves";
    fs::create_directories(saves / "empty" / "deeper");
    for (const char* name : {"b.sav", "a/z.sav", "a.sav", "B.sav", "c:d\\e.sav", "a/b/c.sav", "\xc3\xa9.sav"})
        write_file(saves / name, name);
    auto files = collect_save_files(saves);
    ASSERT_TRUE(files.ok()) << files.error();
    // Compared byte by byte over the whole relative path: B (42) sorts before a (61), a.sav before
    // a/b because the dot (2E) is below the slash (2F), and é, starting with C3, comes last.
    // c:d\e.sav is a single file name.
    EXPECT_EQ(files.value(), (std::vector<std::string>{"B.sav", "a.sav", "a/b/c.sav", "a/z.sav", "b.sav",
                                                       "c:d\\e.sav", "\xc3\xa9.sav"}));

    fs::remove_all(saves);
    fs::create_directories(saves / "only" / "empty");
    EXPECT_TRUE(collect_save_files(saves).value().empty());
}

// Links and special files anywhere in a tree stop the walk, and a removal deletes
// nothing then. A FIFO must not block: the walk runs in a child with a time limit.
TEST_F(BackupStoreTest, LinksAndSpecialFilesStopWalkAndRemoval) {
    // The make function puts the odd entry at the path it is given; error is the text that both
    // the walk and the removal must stop with.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string_view error;
    };
    // The folder link points at dir, which contains the tree, so a walk that followed it would go
    // round in circles. The dangling link shows that the link itself is examined and not its
    // target.
    const Case cases[] = {
        {"file link", [&](const fs::path& at) { fs::create_symlink(dir / "target", at); },
         symbolic_link_text},
        {"folder link", [&](const fs::path& at) { fs::create_directory_symlink(dir, at); },
         symbolic_link_text},
        {"dangling link", [](const fs::path& at) { fs::create_symlink("/nowhere", at); }, symbolic_link_text},
        {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, reparse_point_text},
        {"socket",
         [](const fs::path& at) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
             // bind creates the socket file, and closing the descriptor leaves it in place.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         reparse_point_text},
    };
    write_file(dir / "target", "t");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path saves = dir / "w";
        // A refused removal leaves the previous row's tree behind, so it is cleared here.
        fs::remove_all(saves);
        write_file(saves / "keep.sav", "k");
        fs::create_directories(saves / "deep");
        c.make(saves / "deep" / "odd");
        auto walked = run_in_child([&] {
            auto files = collect_save_files(saves);
            return files.ok() ? std::string("ok") : files.error();
        });
        ASSERT_TRUE(walked.has_value()) << "the walk blocked";
        EXPECT_EQ(*walked, c.error);
        auto removed = run_in_child([&] {
            auto done = remove_tree_checked(saves);
            return done.ok() ? std::string("ok") : done.error();
        });
        ASSERT_TRUE(removed.has_value()) << "the removal blocked";
        EXPECT_EQ(*removed, c.error);
        // So the removal has to check the whole tree before it deletes the first file.
        EXPECT_TRUE(fs::exists(saves / "keep.sav"));
    }
    EXPECT_TRUE(remove_tree_checked(dir / "never-made").ok());
}

TEST_F(BackupStoreTest, FifoAsSaveFolderIsRefusedWithoutBlocking) {
    // Opening a FIFO for reading normally waits for a writer, and none comes here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto answer = run_in_child([&] {
        auto stored = validate_save_roots(store, {(dir / "fifo").native()});
        return stored.ok() ? std::string("ok") : stored.error();
    });
    ASSERT_TRUE(answer.has_value()) << "validation blocked on a FIFO";
    // A FIFO gets the special-file text, unlike the regular file in the folder table, which gets
    // the choose text.
    EXPECT_EQ(*answer, reparse_point_text);
}

TEST_F(BackupStoreTest, ManifestPathTable) {
    fs::create_directories(dir / "base" / "a");
    fs::create_directory_symlink(dir, dir / "base" / "jump");
    const std::string unsafe(unsafe_backup_path_text);
    struct Case {
        std::string relative;
        std::string error;
    };
    // Two dots are refused in each position tried, as are an empty or absolute path and a single
    // dot at the start, though not in the middle. A missing part such as b in a/b is accepted; a
    // part that exists and is a link is refused.
    const Case cases[] = {
        {"a/b", ""},
        {"a\\b", ""},
        {"c:d", ""},
        {"a/./b", ""},
        {"a//b", ""},
        {"", unsafe},
        {"../x", unsafe},
        {"./x", unsafe},
        {"/x", unsafe},
        {"a/../b", unsafe},
        {"..", unsafe},
        {"a/..", unsafe},
        {"jump/x", std::string(symbolic_link_text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        auto joined = join_manifest_path(dir / "base", c.relative);
        if (c.error.empty()) {
            ASSERT_TRUE(joined.ok()) << joined.error();
            // Paths compare part by part without being resolved: a/./b must come back with its
            // dot, while a//b equals a/b.
            EXPECT_EQ(joined.value(), dir / "base" / c.relative);
        } else {
            ASSERT_FALSE(joined.ok());
            EXPECT_EQ(joined.error(), c.error);
        }
    }
}

// ---- folders a restore could not swap, and mounts inside a tree ----

TEST_F(BackupStoreTest, MountPointsAreRefusedAsSaveFoldersAndInsideThem) {
    const fs::path source = dir / "elsewhere";
    const fs::path saves = dir / "saves";
    const fs::path inner_saves = dir / "outer";
    fs::create_directories(source);
    write_file(source / "x.sav", "x");
    fs::create_directories(saves);
    fs::create_directories(inner_saves / "mounted");
    write_file(inner_saves / "a.sav", "a");
    // The first callback sets up the mounts and returns an empty text on success. The second runs
    // the checks inside the namespace and reports them as lines of one string, which is compared
    // outside.
    const std::string answer = run_in_mount_namespace(
        [&] {
            std::string mounted = bind_mount(source, saves);
            return mounted.empty() ? bind_mount(source, inner_saves / "mounted") : mounted;
        },
        [&] {
            std::string out;
            auto set = set_save_roots(store, {saves.native()});
            out += set.ok() ? "ok" : set.error();
            out += "\n";
            auto files = collect_save_files(inner_saves);
            out += files.ok() ? "ok" : files.error();
            out += "\n";
            auto removed = remove_tree_checked(inner_saves);
            out += removed.ok() ? "ok" : removed.error();
            // The file is looked up in the mounted folder's source: a removal that crossed the
            // mount would have deleted it there.
            out += ::access((source / "x.sav").c_str(), F_OK) == 0 ? "\nkept" : "\ndeleted";
            return out;
        });
    // The helper's answer carries this prefix when the test cannot run here; cutting its six
    // characters leaves the reason.
    if (answer.starts_with("skip: "))
        GTEST_SKIP() << answer.substr(6);
    EXPECT_EQ(answer,
              "This save folder is a mount point, so a restore could not replace it: " + saves.native() +
                  ". Choose a folder inside it.\n" + std::string(reparse_point_text) + "\n" +
                  std::string(reparse_point_text) + "\nkept");
}

TEST_F(BackupStoreTest, SaveFolderInAReadOnlyFolderIsRefused) {
    const fs::path parent = dir / "parent";
    fs::create_directories(parent / "saves");
    // Binds the parent onto itself read-only. Permission bits would not do, since root may write
    // past them.
    const std::string answer =
        run_in_mount_namespace([&] { return bind_mount(parent, parent, true); },
                               [&] {
                                   auto set = set_save_roots(store, {(parent / "saves").native()});
                                   return set.ok() ? std::string("ok") : set.error();
                               });
    if (answer.starts_with("skip: "))
        GTEST_SKIP() << answer.substr(6);
    EXPECT_EQ(answer,
              "The folder that holds this save folder is not writable, so a restore could not replace it: " +
                  parent.native() + ".");
    // Outside the namespace the same folder is accepted, so the read-only mount was the sole
    // reason for the refusal.
    EXPECT_TRUE(set_save_roots(store, {(parent / "saves").native()}).ok());
}

} // namespace
} // namespace vmq::testing
