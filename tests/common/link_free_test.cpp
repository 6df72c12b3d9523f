// Removal below a folder that follows no link: a link swapped in for a folder at
// any level keeps what it leads to, through openat2 and through the walk of one
// level at a time alike.

#include "common/link_free.h"
#include "common/unique_fd.h"
#include "support/test_files.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class LinkFreeTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        allow_openat2(GetParam());
        write_file(outside_ / "notes.txt", "keep me");
        write_file(outside_ / "lib" / "x.so", "theirs");
        write_file(folder_ / "game" / "script.rpy", "label start:");
        write_file(folder_ / "lib" / "x.so", "ours");
        // Another program replaces the game's "lib" with a link to the user's folder,
        // and "game/deep" with a link to a folder holding "lib" too.
        fs::remove_all(folder_ / "lib");
        fs::create_directory_symlink(outside_, folder_ / "lib");
        fs::create_directory_symlink(outside_, folder_ / "game" / "deep");
    }
    void TearDown() override { allow_openat2(true); }

    LinkFreeFolder below() {
        Result<LinkFreeFolder> opened = LinkFreeFolder::open(folder_);
        EXPECT_TRUE(opened.ok()) << opened.error();
        return std::move(opened).value();
    }

    test::TempDir temp_{"vmq-link-free"};
    fs::path folder_ = temp_.path() / "install";
    fs::path outside_ = temp_.path() / "Documents";
};

TEST_P(LinkFreeTest, NothingIsRemovedThroughALinkAtAnyLevel) {
    const LinkFreeFolder folder = below();
    for (const char* path : {"lib/notes.txt", "lib/lib/x.so", "game/deep/notes.txt", "game/deep/lib/x.so"}) {
        Result<bool> removed = folder.remove_file(path);
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_FALSE(removed.value()) << path;
        EXPECT_FALSE(folder.status(path)) << path;
        ASSERT_TRUE(folder.remove_tree(path).ok()) << path;
        Result<bool> emptied = folder.remove_empty_folder(path);
        ASSERT_TRUE(emptied.ok());
        EXPECT_FALSE(emptied.value());
    }
    ASSERT_TRUE(folder.remove_tree("lib/lib").ok());
    ASSERT_TRUE(folder.flush("lib").ok());
    EXPECT_EQ(read_file(outside_ / "notes.txt"), "keep me");
    EXPECT_EQ(read_file(outside_ / "lib" / "x.so"), "theirs");
}

// A link that stays inside the folder ("data" -> "game") is no way down either:
// staying beneath the folder is not enough, no level may be a link.
TEST_P(LinkFreeTest, ALinkThatStaysInsideIsNotFollowedEither) {
    const LinkFreeFolder folder = below();
    fs::create_directory_symlink("game", folder_ / "data");
    fs::create_directory_symlink("..", folder_ / "game" / "up");
    for (const char* path : {"data/script.rpy", "game/up/game/script.rpy"}) {
        EXPECT_FALSE(folder.status(path)) << path;
        Result<bool> removed = folder.remove_file(path);
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_FALSE(removed.value()) << path;
        ASSERT_TRUE(folder.remove_tree(path).ok()) << path;
    }
    EXPECT_EQ(read_file(folder_ / "game" / "script.rpy"), "label start:");
}

TEST_P(LinkFreeTest, ALinkItselfGoesAndFilesBelowTheFolderGo) {
    const LinkFreeFolder folder = below();
    const std::optional<struct stat> link = folder.status("lib");
    ASSERT_TRUE(link);
    EXPECT_TRUE(S_ISLNK(link->st_mode));
    Result<bool> removed = folder.remove_file("game/script.rpy");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value());
    EXPECT_FALSE(fs::exists(folder_ / "game" / "script.rpy"));
    // A folder is not a file.
    removed = folder.remove_file("game");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(removed.value());
    // The link goes as an entry of its own, and a whole tree with a link in it.
    removed = folder.remove_file("lib");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "lib")));
    ASSERT_TRUE(folder.remove_tree("game").ok());
    EXPECT_FALSE(fs::exists(folder_ / "game"));
    EXPECT_EQ(read_file(outside_ / "notes.txt"), "keep me");
    EXPECT_EQ(read_file(outside_ / "lib" / "x.so"), "theirs");
}

TEST_P(LinkFreeTest, ContentsGoWithoutFollowingLinksAndTheFolderStays) {
    const LinkFreeFolder folder = below();
    write_file(folder_ / "a" / "b" / "c" / "d.txt", "deep");
    ASSERT_TRUE(folder.remove_contents().ok());
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_EQ(read_file(outside_ / "notes.txt"), "keep me");
    EXPECT_EQ(read_file(outside_ / "lib" / "x.so"), "theirs");
}

TEST_P(LinkFreeTest, EmptyFoldersOnlyAndPathsThatClimbOutNameNothing) {
    const LinkFreeFolder folder = below();
    fs::create_directories(folder_ / "empty" / "inner");
    Result<bool> removed = folder.remove_empty_folder("empty");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(removed.value());
    removed = folder.remove_empty_folder("empty/inner");
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value());
    for (const char* path : {"../Documents/notes.txt", "/etc/hostname", "game/../../Documents/notes.txt"}) {
        EXPECT_FALSE(folder.status(path)) << path;
        removed = folder.remove_file(path);
        ASSERT_TRUE(removed.ok());
        EXPECT_FALSE(removed.value()) << path;
        EXPECT_TRUE(folder.remove_tree(path).ok());
    }
    EXPECT_EQ(read_file(outside_ / "notes.txt"), "keep me");
}

// A name longer than the file system holds is simply not there.
TEST_P(LinkFreeTest, NamesTooLongAreNotThere) {
    const LinkFreeFolder folder = below();
    const std::string long_name(300, 'n');
    EXPECT_FALSE(folder.status(long_name));
    EXPECT_FALSE(folder.status(long_name + "/x"));
    Result<bool> removed = folder.remove_file(long_name);
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_FALSE(removed.value());
    const std::string longest(255, 'n');
    write_file(folder_ / longest, "fits");
    removed = folder.remove_file(longest);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value());
}

TEST_P(LinkFreeTest, AFolderGivenAsALinkIsNotOpenedUnfollowed) {
    Result<std::optional<LinkFreeFolder>> opened = LinkFreeFolder::open_unfollowed(folder_ / "lib");
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened.value());
    opened = LinkFreeFolder::open_unfollowed(folder_ / "missing");
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened.value());
    opened = LinkFreeFolder::open_unfollowed(folder_);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened.value());
    EXPECT_FALSE(LinkFreeFolder::open(folder_ / "missing").ok());
    Result<bool> removed = remove_file_below(folder_ / "missing", "x");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(removed.value());
}

// A folder 1,100 levels deep inside a game goes under the usual limit of 1,024
// open files: the removal holds a few descriptors, not one per level.
TEST_P(LinkFreeTest, ADeepTreeGoesWithinTheLimitOfOpenFiles) {
    fs::path deep = folder_ / "game" / "nest";
    fs::create_directories(deep);
    {
        UniqueFd at(::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < 1100; ++level) {
            ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
            at.reset(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(at);
        }
        const int file = ::openat(at.get(), "save.dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit lowered = before;
    lowered.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Result<void> removed = below().remove_tree("game");
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(removed.ok()) << removed.error();
    std::error_code error;
    EXPECT_FALSE(fs::exists(folder_ / "game", error));
    EXPECT_EQ(read_file(outside_ / "notes.txt"), "keep me");
}

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, LinkFreeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "openat2" : "walk";
                         });

} // namespace
} // namespace vmq
