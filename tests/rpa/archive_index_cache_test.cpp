// The cache of decoded indexes: kept while the archive stays the same file in the
// same state, read afresh once it changes.

#include "rpa/archive_file.h"
#include "rpa/rpa_fixtures.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::member_content;
using vmq::test::rpa_fixtures;

// Checks when the cache hands out the index it already holds and when it decodes the archive
// again. A test gets a folder of its own under the build tree, puts a fixture's archive there as
// game/images.rpa, and asks a cache for it through index_now or read_archive_file. The same
// pointer twice means that one decode was shared, so the tests compare shared pointers. The
// eviction test reads the fixture archives where they lie.
class ArchiveIndexCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(VMQ_BINARY_DIR) / "test-work" / (std::string("cache-") + info->name());
        // A run that was killed never reached TearDown, so its leftovers go first.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Puts the archive of a fixture install in place, as a new file.
    void install_archive(const std::string& from) {
        const fs::path target = dir_ / "game" / "images.rpa";
        // Staged in the same folder, so the rename stays within one file system and swaps in a
        // complete file with another inode.
        const fs::path staged = dir_ / "game" / "images.rpa.new";
        fs::copy_file(rpa_fixtures() / from / "game" / "images.rpa", staged,
                      fs::copy_options::overwrite_existing);
        fs::rename(staged, target);
    }

    std::shared_ptr<const vmq::ArchiveIndex> index_now(vmq::ArchiveIndexCache& cache) {
        const fs::path path = dir_ / "game" / "images.rpa";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // EXPECT, since ASSERT needs a function that returns void.
        EXPECT_GE(fd, 0);
        struct stat st {};
        ::fstat(fd, &st);
        // The state comes from the open descriptor, so it describes the file being read even if
        // the path is replaced meanwhile.
        auto index = cache.index_of(path, fd, st);
        ::close(fd);
        return index;
    }

    fs::path dir_;
};

TEST_F(ArchiveIndexCacheTest, KeptWhileTheArchiveIsUnchanged) {
    vmq::ArchiveIndexCache cache;
    install_archive("p2");
    const auto first = index_now(cache);
    // Two failed reads would both give null and compare equal below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index_now(cache), first);
    EXPECT_TRUE(first->contains("images/hero.png"));
}

TEST_F(ArchiveIndexCacheTest, ReplacedArchiveIsReadAfresh) {
    vmq::ArchiveIndexCache cache;
    install_archive("p2");
    EXPECT_EQ(vmq::read_archive_file(dir_, "images.rpa", "images/big.bin", cache),
              member_content("images/big.bin", 20000));
    install_archive("duplicates");
    // The duplicates archive has no big.bin, so an index left over from p2 would show here.
    EXPECT_EQ(vmq::read_archive_file(dir_, "images.rpa", "images/big.bin", cache), std::nullopt);
    EXPECT_EQ(vmq::read_archive_file(dir_, "images.rpa", "images/hero.png", cache),
              member_content("images/hero.png"));
}

// Rewritten in place: same inode, a new size and modification time.
TEST_F(ArchiveIndexCacheTest, ArchiveRewrittenInPlaceIsReadAfresh) {
    vmq::ArchiveIndexCache cache;
    install_archive("p2");
    const auto before = index_now(cache);
    ASSERT_NE(before, nullptr);
    fs::copy_file(rpa_fixtures() / "shapes" / "game" / "images.rpa", dir_ / "game" / "images.rpa",
                  fs::copy_options::overwrite_existing);
    const auto after = index_now(cache);
    ASSERT_NE(after, nullptr);
    // The old index is still held, so the new one cannot have taken its address and look equal.
    EXPECT_NE(after, before);
    EXPECT_FALSE(after->contains("images/big.bin"));
}

TEST_F(ArchiveIndexCacheTest, FailureIsKeptToo) {
    vmq::ArchiveIndexCache cache;
    install_archive("garbage");
    EXPECT_EQ(index_now(cache), nullptr);
    install_archive("p5");
    // The null answer belongs to the garbage file and must not carry over to the archive that
    // replaces it.
    EXPECT_NE(index_now(cache), nullptr);
}

TEST_F(ArchiveIndexCacheTest, OldestArchiveMakesRoom) {
    vmq::ArchiveIndexCache cache(2);
    auto index_of = [&](const std::string& install) {
        const fs::path path = rpa_fixtures() / install / "game" / "images.rpa";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        auto index = cache.index_of(path, fd, st);
        ::close(fd);
        return index;
    };
    const auto p2 = index_of("p2");
    const auto p5 = index_of("p5");
    EXPECT_EQ(index_of("p2"), p2); // p5 is now the oldest
    // A third archive in a cache of two pushes out p5, because p2 was asked for again in between.
    index_of("old-engine");
    EXPECT_EQ(index_of("p2"), p2);
    EXPECT_NE(index_of("p5"), p5);
}

// Many readers at once share one decode.
TEST_F(ArchiveIndexCacheTest, ConcurrentReadersShareOneIndex) {
    vmq::ArchiveIndexCache cache;
    install_archive("p5");
    std::vector<std::shared_ptr<const vmq::ArchiveIndex>> seen(16);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector keeps its size, so the writes need no
    // lock.
    for (auto& slot : seen)
        threads.emplace_back([&] { slot = index_now(cache); });
    for (auto& t : threads)
        t.join();
    for (const auto& index : seen) {
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index, seen.front());
    }
}

} // namespace
