// Installs and updates on a small file system that fills up part way. Each case
// runs again in a child process inside a private user and mount namespace
// (`unshare -rm`), where it mounts a tmpfs of its own: no privilege is needed,
// and nothing of it is seen outside the child.

#include "common/sha256.h"
#include "core/app.h"
#include "engine/install_pipeline.h"
#include "engine/markers.h"
#include "engine/progress.h"
#include "engine/unfinished_update.h"
#include "fake_site/fake_site.h"
#include "fake_site/game_files.h"
#include "recording_events.h"
#include "records/install_record.h"
#include "support/test_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using vmq::test::FixtureFile;
using vmq::test::FixtureGame;
using vmq::test::write_file;

namespace {

constexpr char kChildRoot[] = "VMQ_DISK_FULL_ROOT";
constexpr char kNoSpace[] = "No space left on device (os error 28)";
constexpr size_t MiB = size_t{1} << 20;

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A delta patch made by the zstd tool itself, with the old bytes as its prefix.
std::string make_patch(const std::string& from, const std::string& to) {
    const vmq::test::TempDir temp("vmq-disk-full-patch");
    const fs::path& scratch = temp.path();
    write_file(scratch / "old", from);
    write_file(scratch / "new", to);
    const std::string cmd = "zstd -q -f --patch-from=" + (scratch / "old").string() + " " +
                            (scratch / "new").string() + " -o " + (scratch / "patch").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(scratch / "patch").value_or("");
}

// Runs a shell command; answers its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string printed;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, std::strerror(errno)};
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        printed.append(buf, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

class DiskFullTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* root = std::getenv(kChildRoot);
        child_ = root != nullptr;
        if (!child_)
            return;
        root_ = root;
        ASSERT_EQ(::mount("vmq-small", root, "tmpfs", 0, "size=32m"), 0) << std::strerror(errno);
        folder_ = root_ / "game";
        app_.site_origin = site_.origin();
        app_.events = &events_;
    }
    void TearDown() override { site_.release(); }

    // In the parent: runs the current case in a child on its own tmpfs and
    // reports what the child found; false when the machine forbids mounting.
    void run_in_child() {
        const vmq::test::TempDir temp("vmq-disk-full");
        const fs::path& root = temp.path();
        const auto probe =
            run("unshare -rm sh -c " + quoted("mount -t tmpfs -o size=1m vmq-probe " + root.string()));
        if (probe.first != 0) {
            GTEST_SKIP() << "this machine forbids mounting a tmpfs in a private namespace: " << probe.second;
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const auto child =
            run("unshare -rm env " + std::string(kChildRoot) + "=" + quoted(root.string()) + " " +
                quoted(self) + " --gtest_filter=" + info->test_suite_name() + "." + info->name());
        EXPECT_EQ(child.first, 0) << child.second;
        EXPECT_NE(child.second.find("[  PASSED  ] 1 test"), std::string::npos) << child.second;
    }

    vmq::Result<std::string> install() {
        vmq::InstallEmitter emitter{&app_, "moonlit-letters", "pc"};
        auto tracker = vmq::start_transfer_attempt([](const vmq::TransferProgress&) {});
        return vmq::install_or_update(emitter, "token-valid", "moonlit-letters", "pc", folder_, cancel_,
                                      *tracker);
    }

    FixtureGame game(std::vector<FixtureFile> files, std::string version) {
        FixtureGame g;
        g.version = std::move(version);
        g.files = std::move(files);
        return g;
    }

    // Every file the installed list (the marker with its journal) gives as in
    // place with a known hash has the bytes of that hash, and so does every file
    // of a game marker for `version` (written only once that version is complete;
    // before, it still describes the old one).
    void expect_markers_true(const std::string& version) const {
        std::vector<vmq::FileEntry> listed = vmq::read_installed_files(folder_);
        if (auto marker = vmq::read_game_marker(folder_); marker && marker->version == version)
            listed.insert(listed.end(), marker->files.begin(), marker->files.end());
        for (const auto& e : listed) {
            if (e.sha256.empty())
                continue;
            const auto bytes = read_file(folder_ / e.path);
            ASSERT_TRUE(bytes) << e.path;
            EXPECT_EQ(vmq::sha256_hex(*bytes), e.sha256) << e.path;
        }
    }

    // The files of `g` whose bytes are in place.
    std::set<std::string> in_place(const FixtureGame& g) const {
        std::set<std::string> paths;
        for (const auto& f : g.files) {
            if (read_file(folder_ / f.path) == f.bytes)
                paths.insert(f.path);
        }
        return paths;
    }

    std::set<std::string> fetched() const {
        std::set<std::string> paths;
        const std::string prefix = "/files/moonlit-letters/pc/";
        for (const auto& r : site_.requests()) {
            if (r.path.rfind(prefix, 0) == 0)
                paths.insert(r.path.substr(prefix.size()));
        }
        return paths;
    }

    void fill(size_t bytes) { write_file(root_ / "filler", std::string(bytes, 'f')); }
    void free_space() { fs::remove(root_ / "filler"); }

    bool child_ = false;
    vmq::test::FakeSite site_;
    std::shared_ptr<vmq::test::GameStore> store_ = vmq::test::add_game_routes(site_);
    vmq::testing::RecordingEventSink events_;
    vmq::App app_;
    std::atomic<bool> cancel_{false};
    fs::path root_;
    fs::path folder_;
};

std::vector<FixtureFile> files(size_t count, size_t size, unsigned seed) {
    std::vector<FixtureFile> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back({"game/part" + std::to_string(i) + ".rpa", random_bytes(size, seed + i), {}, {}});
    return out;
}

TEST_F(DiskFullTest, FreshInstallFailsWithTheSystemsTextAndResumes) {
    if (!child_)
        return run_in_child();
    const FixtureGame v1 = game(files(10, 2 * MiB, 1), "1.0");
    store_->publish(v1);
    fill(16 * MiB);

    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoSpace);
    EXPECT_FALSE(vmq::read_game_marker(folder_));
    expect_markers_true("1.0");
    const std::set<std::string> verified = in_place(v1);
    EXPECT_FALSE(verified.empty());

    free_space();
    site_.clear_requests();
    auto again = install();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(in_place(v1).size(), v1.files.size());
    expect_markers_true("1.0");
    for (const std::string& path : fetched())
        EXPECT_FALSE(verified.contains(path)) << path << " was fetched again";
}

TEST_F(DiskFullTest, UpdateFailsWithTheSystemsTextAndResumes) {
    if (!child_)
        return run_in_child();
    const FixtureGame v1 = game(files(10, MiB, 1), "1.0");
    store_->publish(v1);
    ASSERT_TRUE(install().ok());
    // Two files come by delta patches, applied one at a time before the
    // downloads start; the space runs out among the downloads, whatever their
    // order, because four new files need more than what is left.
    FixtureGame v2 = game(files(14, MiB, 100), "2.0");
    for (size_t i : {0, 1}) {
        v2.files[i].bytes = v1.files[i].bytes;
        v2.files[i].bytes.replace(1000, 5, "NEWER");
        v2.files[i].deltas = {{vmq::sha256_hex(v1.files[i].bytes), "patches/" + std::to_string(i) + ".zst",
                               make_patch(v1.files[i].bytes, v2.files[i].bytes)}};
    }
    store_->publish(v2);
    fill(32 * MiB - 10 * MiB - 3 * MiB);

    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoSpace);
    EXPECT_EQ(vmq::read_game_marker(folder_)->version, "1.0");
    // The folder now holds files of both versions, and says so until the update
    // completes.
    EXPECT_EQ(vmq::unfinished_update(folder_), "2.0");
    expect_markers_true("2.0");
    const std::set<std::string> verified = in_place(v2);
    EXPECT_FALSE(verified.empty());

    free_space();
    site_.clear_requests();
    auto again = install();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(in_place(v2).size(), v2.files.size());
    EXPECT_EQ(vmq::unfinished_update(folder_), std::nullopt);
    expect_markers_true("2.0");
    for (const std::string& path : fetched())
        EXPECT_FALSE(verified.contains(path)) << path << " was fetched again";
}

} // namespace
