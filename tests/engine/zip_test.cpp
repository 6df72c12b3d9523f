// Zip extraction over archives made by real tools (Python's zipfile, 7zz, zstd),
// generated at test time by tests/fixtures/make_zips.py.

#include "engine/zip_archive.h"
#include "engine/zip_decode.h"
#include "engine/zip_extract.h"
#include "support/peak_memory.h"
#include "support/test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::read_file;
using vmq::test::write_file;

// The archives are made once per version of their generator and shared by every
// test process (CTest runs the cases in parallel): made under a private name,
// then moved into place; a process that loses the race uses the winner's copy.
const fs::path& fixtures() {
    static const fs::path dir = [] {
        const fs::path script = fs::path(VMQ_SOURCE_DIR) / "tests/fixtures/make_zips.py";
        const fs::path base = fs::path(VMQ_BINARY_DIR) / "test-fixtures";
        const fs::path out = base / ("zips-" + std::to_string(std::hash<std::string>{}(read_file(script))));
        if (fs::exists(out))
            return out;
        const fs::path tmp = base / ("zips-tmp-" + std::to_string(::getpid()));
        const std::string cmd = "python3 '" + script.string() + "' '" + tmp.string() + "'";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("cannot make the zip fixtures");
        std::error_code ec;
        fs::rename(tmp, out, ec);
        if (ec)
            fs::remove_all(tmp);
        return out;
    }();
    return dir;
}

// Regular files under root, by relative path, with their content.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && !e.is_symlink())
            files[fs::relative(e.path(), root).string()] = read_file(e.path());
    }
    return files;
}

bool is_executable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class ZipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/')
                c = '-';
        }
        root_ = fs::path(VMQ_BINARY_DIR) / "test-work" / "zip" / name;
        fs::remove_all(root_);
        target_ = root_ / "install";
        fs::create_directories(target_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path target_;
};

std::vector<unsigned char> bytes_of(const fs::path& path) {
    const std::string s = read_file(path);
    return {s.begin(), s.end()};
}

// Every archive carries the same payload tree; the method column names the
// method of its largest member, so a fixture that silently changed its method
// would show here.
struct GoodArchive {
    const char* file;
    uint16_t method;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const GoodArchive& row, std::ostream* out) {
    *out << row.file;
}

class ZipMethodTest : public ZipTest, public ::testing::WithParamInterface<GoodArchive> {};

TEST_P(ZipMethodTest, ExtractsThePayloadByteForByte) {
    const fs::path archive = fixtures() / GetParam().file;
    vmq::Result<std::vector<vmq::zip::Member>> members = vmq::zip::read_directory(bytes_of(archive));
    ASSERT_TRUE(members.ok()) << members.error();
    bool found = false;
    for (const auto& m : *members) {
        if (m.name == "game/data.bin") {
            EXPECT_EQ(m.method, GetParam().method);
            found = true;
        }
    }
    EXPECT_TRUE(found);

    vmq::Result<void> r = vmq::zip::extract_archive(archive, target_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(tree(target_), tree(fixtures() / "payload"));
    EXPECT_TRUE(is_executable(target_ / "game/run.sh"));
    EXPECT_FALSE(is_executable(target_ / "readme.txt"));
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipMethodTest,
                         ::testing::Values(GoodArchive{"stored.zip", 0}, GoodArchive{"deflate.zip", 8},
                                           GoodArchive{"descriptor.zip", 8}, GoodArchive{"bzip2.zip", 12},
                                           GoodArchive{"lzma.zip", 14}, GoodArchive{"deflate64.zip", 9},
                                           GoodArchive{"7z-deflate.zip", 8}, GoodArchive{"xz.zip", 95},
                                           GoodArchive{"7z-lzma.zip", 14}, GoodArchive{"zstd.zip", 93},
                                           GoodArchive{"zip64.zip", 0}),
                         [](const auto& row) {
                             std::string n = row.param.file;
                             n = n.substr(0, n.size() - 4);
                             for (char& c : n) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return n;
                         });

TEST_F(ZipTest, ExplicitFolderMembersAreCreated) {
    ASSERT_TRUE(vmq::zip::extract_archive(fixtures() / "deflate.zip", target_).ok());
    EXPECT_TRUE(fs::is_directory(target_ / "folder-only"));
}

TEST_F(ZipTest, EmptyLzmaMemberGivesAnEmptyFile) {
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "empty-lzma.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fs::is_regular_file(target_ / "empty.txt"));
    EXPECT_EQ(fs::file_size(target_ / "empty.txt"), 0u);
}

// Four 512 MiB members of zeros in some 300 KB whose headers ask for a 4 GiB
// dictionary: refused before anything is written, in a sentence, without the
// gigabytes a decoder sized from the data would take.
TEST_F(ZipTest, LzmaMemberAskingForAHugeDictionaryIsRefused) {
    const vmq::test::PeakMemory peak;
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "hostile-lzma-dictionary.zip", target_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "zip member zeros0.bin needs a 512 MiB dictionary to decode; the launcher decodes with "
              "at most 64 MiB");
    EXPECT_TRUE(fs::is_empty(target_));
    EXPECT_LT(peak.rise(), std::size_t{32} << 20);
}

// Four members that each fill a 64 MiB dictionary decode within the launcher's
// total for decoders at once, not four dictionaries side by side.
TEST_F(ZipTest, LzmaMembersDecodedAtOnceStayWithinTheTotal) {
    const vmq::test::PeakMemory peak;
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "lzma-64m-dictionary.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fs::file_size(target_ / ("zeros" + std::to_string(i) + ".bin")), std::uintmax_t{80} << 20);
    EXPECT_LT(peak.rise(), vmq::zip::kDecodersAtOnce + (std::size_t{24} << 20));
    std::printf("zip: four 64 MiB dictionaries, peak memory rose by %zu MiB\n", peak.rise() >> 20);
}

TEST_F(ZipTest, LaterMemberOfTheSameNameWins) {
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "duplicate.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(target_ / "same.txt"), "second");
    EXPECT_EQ(read_file(target_ / "other.txt"), "other");
}

TEST_F(ZipTest, NameWithoutUtf8FlagIsReadAsCodePage437) {
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "cp437.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(target_ / "caf\u00e9.txt"), "cp437\n");
}

bool has_mode(const fs::path& path, fs::perms mode) {
    return (fs::status(path).permissions() & fs::perms::mask) == mode;
}

// Stored Unix modes are kept without their set-id bits; members made where no
// mode is stored get execute bits when they start like a program.
TEST_F(ZipTest, ModesAreKeptAndProgramsOfWindowsArchivesMadeExecutable) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "modes.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto mode = [&](unsigned bits) { return static_cast<fs::perms>(bits & ~mask); };
    EXPECT_TRUE(has_mode(target_ / "setid.sh", mode(0755)));
    EXPECT_TRUE(has_mode(target_ / "private.txt", mode(0600)));
    EXPECT_TRUE(has_mode(target_ / "plain.txt", mode(0644)));
    EXPECT_TRUE(has_mode(target_ / "windows-run", mode(0777)));
    EXPECT_TRUE(has_mode(target_ / "windows-run.sh", mode(0777)));
    EXPECT_TRUE(has_mode(target_ / "windows.txt", mode(0666)));
    EXPECT_EQ(std::system((target_ / "windows-run").c_str()), 0);
    EXPECT_EQ(std::system((target_ / "windows-run.sh").c_str()), 0);
}

// Common zip tools write names with a leading "./"; it names the same file.
TEST_F(ZipTest, LeadingDotSlashIsDropped) {
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "dot-slash.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(tree(target_),
              (std::map<std::string, std::string>{{"game/run.txt", "run\n"}, {"readme.txt", "read me\n"}}));
}

// Each of these refuses the whole archive before anything is written, inside the
// target folder or beside it.
struct Refused {
    const char* file;
    const char* error;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const Refused& row, std::ostream* out) {
    *out << row.file;
}

class ZipRefusalTest : public ZipTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(ZipRefusalTest, RefusesWithAClearTextAndWritesNothing) {
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / GetParam().file, target_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), GetParam().error);
    EXPECT_TRUE(fs::is_empty(target_));
    EXPECT_FALSE(fs::exists(root_ / "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ZipRefusalTest,
    ::testing::Values(
        Refused{"hostile-parent.zip", "unsafe zip member name ../x"},
        Refused{"hostile-nested-parent.zip", "unsafe zip member name a/../../x"},
        Refused{"hostile-absolute.zip", "unsafe zip member name /x"},
        Refused{"hostile-drive.zip", "unsafe zip member name C:x"},
        Refused{"hostile-backslash.zip", "unsafe zip member name ..\\x"},
        Refused{"hostile-overlap.zip", "damaged zip archive: members copy0.bin and copy1.bin overlap"},
        Refused{"hostile-long-name.zip", "zip member name too long (5026 bytes)"},
        Refused{"link.zip", "zip member link is a symbolic link; links are not extracted"},
        Refused{"aes.zip",
                "zip member game/data.bin is encrypted (AES); encrypted archives cannot be extracted"},
        Refused{"zipcrypto.zip",
                "zip member game/data.bin is encrypted; encrypted archives cannot be extracted"}),
    [](const auto& row) {
        std::string n = row.param.file;
        n = n.substr(0, n.size() - 4);
        for (char& c : n) {
            if (c == '-')
                c = '_';
        }
        return n;
    });

TEST_F(ZipTest, NeverWritesThroughALinkedFolderOnDisk) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, target_ / "game");
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "deflate.zip", target_);
    ASSERT_FALSE(r.ok());
    // Members are extracted in parallel, so any member under game/ may be the one to tell.
    EXPECT_THAT(r.error(), ::testing::MatchesRegex("cannot extract game/.*: game is a symbolic link"));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ZipTest, ReplacesLinkedAndExistingFilesWithoutTouchingTheirTargets) {
    const fs::path outside = root_ / "outside.txt";
    write_file(outside, "keep me");
    fs::create_symlink(outside, target_ / "readme.txt");
    fs::create_directories(target_ / "game");
    fs::create_hard_link(outside, target_ / "game/run.sh");
    write_file(target_ / "game/empty.txt", "old content that is longer");

    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "deflate.zip", target_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(target_ / "readme.txt"));
    EXPECT_EQ(tree(target_), tree(fixtures() / "payload"));
}

TEST_F(ZipTest, FileWhereTheArchiveHasAFolderFails) {
    write_file(target_ / "game", "a file");
    vmq::Result<void> r = vmq::zip::extract_archive(fixtures() / "deflate.zip", target_);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), ::testing::MatchesRegex("cannot extract game/.*: game is not a folder"));
}

TEST_F(ZipTest, MissingArchiveAnswersTheOpenError) {
    vmq::Result<void> r = vmq::zip::extract_archive(root_ / "missing.zip", target_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// Damage inside a member's data is caught by the decoder or by the CRC-32 and
// size check, never written silently.
class ZipDamageTest : public ZipTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZipDamageTest, FlippedByteInTheLargestMemberIsReported) {
    std::vector<unsigned char> archive = bytes_of(fixtures() / GetParam());
    vmq::Result<std::vector<vmq::zip::Member>> members = vmq::zip::read_directory(archive);
    ASSERT_TRUE(members.ok()) << members.error();
    for (const auto& m : *members) {
        if (m.name != "game/data.bin")
            continue;
        vmq::Result<std::span<const unsigned char>> data = vmq::zip::member_data(archive, m);
        ASSERT_TRUE(data.ok());
        const size_t at = static_cast<size_t>(data->data() - archive.data()) + data->size() / 2;
        archive[at] ^= 0x55;
    }
    vmq::Result<void> r = vmq::zip::extract_bytes(archive, target_);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("zip member game/data.bin is damaged: ")) << r.error();
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipDamageTest,
                         ::testing::Values("stored.zip", "deflate.zip", "deflate64.zip", "bzip2.zip",
                                           "lzma.zip", "xz.zip", "zstd.zip"));

TEST_F(ZipTest, BrokenContainersAreRefused) {
    const std::vector<unsigned char> good = bytes_of(fixtures() / "deflate.zip");
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "not a zip archive"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a zip archive"},
        {"end record cut off", {good.begin(), good.end() - 10}, "not a zip archive"},
        {"front cut off",
         {good.begin() + 100, good.end()},
         "damaged zip archive: central directory lies outside the file"},
    };
    for (const auto& c : cases) {
        vmq::Result<void> r = vmq::zip::extract_bytes(c.bytes, target_);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

} // namespace
