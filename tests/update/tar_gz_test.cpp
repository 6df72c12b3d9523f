/*
 * Unpacks packages into a fresh folder and compares the result with what went in, or the refusal
 * with an expected phrase. Ordinary trees are packed by the system's tar in several formats;
 * packages that tar cannot be told to make come from a Python script, run once in each test that
 * needs them. Both tools go through run_or_fail, so a tool that fails marks the test as failed,
 * and each case works in its own TempDir.
 */
#include "signing.h"
#include "support/test_files.h"
#include "update/tar_gz.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

std::string shell_quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// The packages GNU tar cannot be told to make, written by make_archives.py.
void make_generated_packages(const fs::path& out_dir) {
    const fs::path script = fs::path(VMQ_SOURCE_DIR) / "tests/update/make_archives.py";
    test::run_or_fail("python3 " + shell_quoted(script) + " " + shell_quoted(out_dir));
}

// 60 + 1 + 70 = 131 characters, more than the 100-byte name field of a tar header. It still fits
// ustar, which can split a path at a slash into a prefix and a name.
const std::string long_folder = std::string(60, 'a') + "/" + std::string(70, 'b');

// A tree like a launcher install: an executable, nested data, a long name,
// links that stay inside, a hard link and a folder with a mode of its own.
void make_install_tree(const fs::path& root) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/data");
    fs::create_directories(root / long_folder);
    fs::create_directories(root / "private");
    test::write_file(root / "bin/launcher", "#!/bin/sh\necho new\n");
    fs::permissions(root / "bin/launcher", fs::perms(0755));
    test::write_file(root / "share/data/notes.txt", std::string(70000, 'n'));
    test::write_file(root / long_folder / "deep.txt", "deep");
    fs::create_symlink("notes.txt", root / "share/data/current");
    // A link target is resolved from the link's own folder, so from bin/ the ".." reaches the root
    // of the tree and stays inside it; such a link must be kept, not refused.
    fs::create_symlink("../share/data/notes.txt", root / "bin/notes");
    fs::create_hard_link(root / "share/data/notes.txt", root / "share/notes-copy.txt");
    // 0750 differs from the usual 0755 of a new folder, so the later check shows that the mode
    // came from the archive.
    fs::permissions(root / "private", fs::perms(0750));
}

TEST(UnpackTarGz, RestoresATreeMadeByTarInEveryFormat) {
    for (const char* format : {"gnu", "pax", "ustar"}) {
        test::TempDir dir;
        fs::path tree = dir.path() / "tree";
        make_install_tree(tree);
        fs::path archive = dir.path() / "package.tar.gz";
        // -C with "." stores names relative to the tree, so they land directly under out without a
        // "tree" folder.
        test::run_or_fail("tar --format=" + std::string(format) + " -czf " + shell_quoted(archive) + " -C " +
                          shell_quoted(tree) + " .");
        fs::path out = dir.path() / "out";
        fs::create_directory(out);

        auto r = unpack_tar_gz(archive, out);
        ASSERT_TRUE(r.ok()) << format << ": " << r.error();

        EXPECT_EQ(test::read_file(out / "bin/launcher"), "#!/bin/sh\necho new\n") << format;
        // The mask leaves out set-id and sticky bits, so just the nine read, write and execute
        // bits are compared.
        EXPECT_EQ(fs::status(out / "bin/launcher").permissions() & fs::perms::all, fs::perms(0755)) << format;
        EXPECT_EQ(test::read_file(out / "share/data/notes.txt"), std::string(70000, 'n')) << format;
        EXPECT_EQ(test::read_file(out / long_folder / "deep.txt"), "deep") << format;
        EXPECT_EQ(fs::read_symlink(out / "share/data/current"), "notes.txt") << format;
        EXPECT_EQ(fs::read_symlink(out / "bin/notes"), "../share/data/notes.txt") << format;
        // equivalent() asks whether both names are the same file on disk, so a separate copy with
        // equal content would fail.
        EXPECT_TRUE(fs::equivalent(out / "share/notes-copy.txt", out / "share/data/notes.txt")) << format;
        EXPECT_EQ(fs::status(out / "private").permissions() & fs::perms::all, fs::perms(0750)) << format;
    }
}

// Names only pax records or GNU long-name entries can hold, a name outside
// ASCII (read whatever the locale), and set-id and sticky bits that must not
// survive.
TEST(UnpackTarGz, UnpacksLongNamesAndDropsSetIdBits) {
    test::TempDir packages;
    make_generated_packages(packages.path());
    const std::string long_part(150, 'l');
    // 150 + 1 + 154 = 305 characters, and the last part alone exceeds 100, so a ustar header
    // cannot hold it even when split.
    const fs::path long_file = fs::path(long_part) / (long_part + ".txt");
    for (const char* format : {"pax", "gnu"}) {
        test::TempDir dir;
        fs::path out = dir.path() / "out";
        fs::create_directory(out);

        auto r = unpack_tar_gz(packages.path() / ("sound-" + std::string(format) + ".tar.gz"), out);
        ASSERT_TRUE(r.ok()) << format << ": " << r.error();

        EXPECT_EQ(test::read_file(out / long_file), "long") << format;
        EXPECT_EQ(fs::read_symlink(out / "to-long"), long_file) << format;
        EXPECT_TRUE(fs::equivalent(out / "hard-long", out / long_file)) << format;
        EXPECT_EQ(test::read_file(out / "caf\u00e9-\u00fcber.txt"), "utf-8") << format;
        // No mask here: the whole mode is compared, so a set-id or sticky bit left over would make
        // it differ from 0755 or 0777.
        EXPECT_EQ(fs::status(out / "set-id").permissions(), fs::perms(0755)) << format;
        EXPECT_EQ(fs::status(out / "sticky").permissions(), fs::perms(0777)) << format;
    }
}

// GNU tar's sparse files, in its own form and in pax records, are no part of a
// package.
TEST(UnpackTarGz, RefusesSparseFilesMadeByTar) {
    for (const char* format : {"gnu", "pax"}) {
        test::TempDir dir;
        fs::path tree = dir.path() / "tree";
        fs::create_directory(tree);
        {
            // Seeking past the end before writing leaves 2000000 zero bytes, then 3 of data; the
            // block closes the stream so that tar reads the finished file.
            std::ofstream holes(tree / "holes", std::ios::binary);
            holes.seekp(2000000);
            holes << "end";
        }
        fs::path archive = dir.path() / "package.tar.gz";
        // Raw detection finds holes by reading for zero blocks, so the entry is sparse even where
        // the file system stores no holes.
        test::run_or_fail("tar --format=" + std::string(format) + " --sparse --hole-detection=raw -czf " +
                          shell_quoted(archive) + " -C " + shell_quoted(tree) + " holes");
        fs::path out = dir.path() / "out";
        fs::create_directory(out);

        auto r = unpack_tar_gz(archive, out);
        ASSERT_FALSE(r.ok()) << format;
        EXPECT_NE(r.error().find("unsupported entry type"), std::string::npos) << format << ": " << r.error();
    }
}

struct Hostile {
    const char* scenario;
    const char* error;
};

// One generated package per hostile or damaged case. None may leave a trace
// outside the staging folder.
TEST(UnpackTarGz, RefusesHostileAndDamagedPackages) {
    const Hostile cases[] = {
        {"absolute-name", "an absolute name"},
        {"dotdot-name", "a \"..\" part"},
        {"dotdot-inside-name", "a \"..\" part"},
        {"link-to-absolute", "a link to an absolute path"},
        {"link-leaving", "it leads outside the package"},
        {"link-leaving-through-link", "it leads outside the package"},
        {"write-through-link", "passes through a link"},
        {"hardlink-leaving", "a \"..\" part"},
        {"hardlink-to-link", "something other than an earlier file"},
        {"fifo", "unsupported entry type"},
        {"device", "unsupported entry type"},
        {"file-over-folder", "would replace a folder"},
        {"bad-checksum", "wrong checksum"},
        {"truncated-gzip", "truncated"},
        {"truncated-tar", "ends in the middle of an entry"},
        {"damaged-gzip", "damaged"},
    };
    test::TempDir packages;
    make_generated_packages(packages.path());
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::path archive = packages.path() / (std::string(c.scenario) + ".tar.gz");
        // A missing archive would make the unpack fail as well, so a misspelt scenario is caught
        // here first.
        ASSERT_TRUE(fs::exists(archive)) << c.scenario;
        // Staging sits one level down so that an entry climbing out through ".." lands in parent,
        // where the loop below counts it.
        fs::path parent = dir.path() / "install-parent";
        fs::path out = parent / "staging";
        fs::create_directories(out);

        auto r = unpack_tar_gz(archive, out);
        ASSERT_FALSE(r.ok()) << c.scenario;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.scenario << ": " << r.error();
        std::size_t beside = 0;
        for (const auto& e : fs::directory_iterator(parent)) {
            beside += e.path() != out;
        }
        EXPECT_EQ(beside, 0u) << c.scenario;
        // This absolute path lies outside parent, so the count above would miss it.
        EXPECT_FALSE(fs::exists(fs::path("/tmp/vmq-evil"))) << c.scenario;
    }
}

} // namespace
} // namespace vmq
