/*
 * Checks vmq::sha256_file against files written to a temporary folder: known digests for good
 * input, and the exact system error text when the path is missing or is a folder.
 */
#include "engine/hash.h"
#include "support/test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

class HashTest : public ::testing::Test {
  protected:
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path p = dir_ / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the caller hashes it. Opening truncates, so the rows can reuse one name.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Must stay declared before dir_, whose initializer calls temp_.path(); members are
    // initialized in declaration order.
    vmq::test::TempDir temp_{"vmq-hash"};
    fs::path dir_ = temp_.path();
};

// Known digests; the long input crosses several 8 KiB read pieces and a partial last one.
TEST_F(HashTest, DigestsMatchKnownValues) {
    struct Row {
        std::string content;
        std::string digest;
    };
    // With 8 KiB pieces, 1,000,000 bytes make 122 full reads and a last one of 576.
    const Row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& row : rows) {
        auto digest = vmq::sha256_file(write("f", row.content));
        ASSERT_TRUE(digest.ok()) << digest.error();
        EXPECT_EQ(digest.value(), row.digest) << "length " << row.content.size();
    }
}

TEST_F(HashTest, MissingFileGivesTheOpenError) {
    auto digest = vmq::sha256_file(dir_ / "absent");
    ASSERT_FALSE(digest.ok());
    EXPECT_EQ(digest.error(), "No such file or directory (os error 2)");
}

// Linux lets a folder be opened read-only and fails the read with errno 21, unlike the absent
// file's errno 2 on open.
TEST_F(HashTest, FolderGivesTheReadError) {
    auto digest = vmq::sha256_file(dir_);
    ASSERT_FALSE(digest.ok());
    EXPECT_EQ(digest.error(), "Is a directory (os error 21)");
}

} // namespace
