/*
 * Checks whole-file reading and writing to a raw descriptor against real files in a temporary
 * folder, including the system error text that failures carry.
 */
#include "common/file_io.h"
#include "support/test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace vmq {
namespace {

// The result has two layers: an error, or an optional that is empty when the file does not exist.
// Callers must therefore check ok() first and has_value() second.
TEST(ReadFile, AnswersTheBytesNoneForNoFileAndAnErrorOtherwise) {
    test::TempDir dir;
    const std::string bytes = test::random_bytes(200000, 7);
    test::write_file(dir.path() / "data.bin", bytes);

    auto read = read_file(dir.path() / "data.bin");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), bytes);

    auto missing = read_file(dir.path() / "missing");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value().has_value());

    // A folder where a file was expected is an error, never an exception.
    auto folder = read_file(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(WriteAll, WritesEveryByteOrSaysWhyNot) {
    test::TempDir dir;
    const std::string bytes = test::random_bytes(300000, 8);
    const int fd = ::open((dir.path() / "out.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_all(fd, bytes).ok());
    ::close(fd);
    // Read back with the test helper, not the function tested above, so a fault in one cannot hide
    // a fault in the other.
    EXPECT_EQ(test::read_file(dir.path() / "out.bin"), bytes);

    // The descriptor is open but not for writing, so the very first write fails with EBADF.
    const int read_only = ::open((dir.path() / "out.bin").c_str(), O_RDONLY | O_CLOEXEC);
    auto refused = write_all(read_only, std::string_view("x"));
    ::close(read_only);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Bad file descriptor (os error 9)");
}

} // namespace
} // namespace vmq
