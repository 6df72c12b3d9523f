/*
 * Exercises the small file system helpers on a temporary folder: timestamp and padding text,
 * folder listing, and replacing a file by writing a temporary one and renaming it over the target.
 * The publishing cases build on each other, since the target written first must survive the later
 * refusals.
 */
#include "common/file_system.h"
#include "support/test_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

TEST(EpochNanos, DecimalNanosecondsAndZeroBefore1970) {
    // The digits run down to the last nanosecond, so nothing may pass through a double or a
    // coarser unit.
    EXPECT_EQ(epoch_nanos_text(system_clock::time_point(std::chrono::nanoseconds(1700000000123456789))),
              "1700000000123456789");
    // Five seconds before the epoch is clamped to "0", so the text never carries a minus sign.
    EXPECT_EQ(epoch_nanos_text(system_clock::time_point(-std::chrono::seconds(5))), "0");
    EXPECT_EQ(epoch_nanos_text(system_clock::time_point()), "0");
    // The width is a minimum: "42" gains three zeros, while the six digits of "123456" are kept
    // whole.
    EXPECT_EQ(zero_padded("42", 5), "00042");
    EXPECT_EQ(zero_padded("123456", 5), "123456");
}

TEST(FolderEntries, NamesEveryEntryButTheDotsAndFailsForNoFolder) {
    test::TempDir dir;
    test::write_file(dir.path() / "a", "1");
    fs::create_directory(dir.path() / "b");
    auto names = folder_entries(dir.path());
    ASSERT_TRUE(names.ok()) << names.error();
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(names.value(), (std::vector<std::string>{"a", "b"}));

    auto missing = folder_entries(dir.path() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(flush_folder(dir.path() / "missing").ok());
}

// The temporary file is the caller's after a failure: a leftover of an earlier
// write is replaced or refused as asked, and a failed rename leaves it in place.
TEST(PublishFile, TemporaryFileModesAndWhatAFailureLeaves) {
    test::TempDir dir;
    const fs::path target = dir.path() / "record.json";
    test::write_file(dir.path() / "record.part", "half");
    ASSERT_TRUE(publish_file(dir.path() / "record.part", target, "whole").ok());
    EXPECT_EQ(test::read_file(target), "whole");
    EXPECT_FALSE(fs::exists(dir.path() / "record.part"));

    // With create_new an existing temporary file makes the call fail, and both that file and the
    // target keep their contents.
    test::write_file(dir.path() / "record.part", "someone else's");
    EXPECT_FALSE(publish_file(dir.path() / "record.part", target, "mine", TempFile::create_new).ok());
    EXPECT_EQ(test::read_file(dir.path() / "record.part"), "someone else's");
    EXPECT_EQ(test::read_file(target), "whole");

    // A folder that is not empty cannot be replaced by renaming a file onto it, so the failure
    // comes after the temporary file has been written.
    fs::create_directories(dir.path() / "taken" / "inside");
    EXPECT_FALSE(publish_file(dir.path() / "new.part", dir.path() / "taken", "x").ok());
    EXPECT_EQ(test::read_file(dir.path() / "new.part"), "x");

    // replace_file cleans up after itself.
    EXPECT_FALSE(replace_file(dir.path() / "taken", "x").ok());
    EXPECT_FALSE(fs::exists(dir.path() / "taken.tmp"));
    ASSERT_TRUE(replace_file(target, "newer").ok());
    EXPECT_EQ(test::read_file(target), "newer");
}

} // namespace
} // namespace vmq
