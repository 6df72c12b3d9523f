#include "common/sha256.h"
#include "core/app.h"
#include "core/tasks.h"
#include "engine/delivered_files.h"
#include "engine/install_pipeline.h"
#include "engine/markers.h"
#include "engine/progress.h"
#include "fake_site/fake_site.h"
#include "fake_site/game_files.h"
#include "fake_site/watchdog.h"
#include "recording_events.h"
#include "support/fixture_tools.h"
#include "support/peak_memory.h"
#include "support/test_files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using vmq::sha256_hex;
using vmq::test::FixtureDelta;
using vmq::test::FixtureFile;
using vmq::test::FixtureGame;
using vmq::test::make_patch;
using vmq::test::random_bytes;
using vmq::test::read_file_if_exists;
using vmq::test::write_file;

namespace {

std::vector<std::string> json_paths(const std::string& body) {
    return nlohmann::json::parse(body)["paths"].get<std::vector<std::string>>();
}

class InstallPipelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "scratch");
        app_.site_origin = site_.origin();
        app_.events = &events_;
        // Patches are decoded on the blocking pool, as in the launcher.
        app_.blocking = &blocking_;
    }
    void TearDown() override { site_.release(); }

    FixtureGame game(std::vector<FixtureFile> files, std::string version = "1.0") {
        FixtureGame g;
        g.version = std::move(version);
        g.files = std::move(files);
        return g;
    }

    vmq::Result<std::string> install(vmq::DownloadClientOptions transfers = {}) {
        vmq::InstallEmitter emitter{&app_, "moonlit-letters", "pc"};
        tracker_ = vmq::start_transfer_attempt([this](const vmq::TransferProgress& p) {
            if (on_transfer_)
                on_transfer_(p);
        });
        return vmq::install_or_update(emitter, "token-valid", "moonlit-letters", "pc", folder_, cancel_,
                                      *tracker_, transfers);
    }

    // Installs `g` into the folder, then forgets the requests it made.
    void install_first(const FixtureGame& g) {
        store_->publish(g);
        auto r = install();
        ASSERT_TRUE(r.ok()) << r.error();
        site_.clear_requests();
        events_.clear();
    }

    std::vector<std::string> marker_paths() const {
        std::vector<std::string> paths;
        for (const auto& e : vmq::read_installed_files(folder_))
            paths.push_back(e.path);
        return paths;
    }

    size_t file_requests() const {
        size_t n = 0;
        for (const auto& r : site_.requests())
            n += r.path.rfind("/files/", 0) == 0 ? 1 : 0;
        return n;
    }

    // The folder holds exactly these files with these bytes (launcher files aside).
    void expect_files(const std::vector<FixtureFile>& files) const {
        for (const auto& f : files)
            EXPECT_EQ(vmq::test::read_file_if_exists(folder_ / f.path), f.bytes) << f.path;
    }

    vmq::test::FakeSite site_;
    // The transfer state of the last install, and what its events do besides.
    std::shared_ptr<vmq::TransferTracker> tracker_;
    std::function<void(const vmq::TransferProgress&)> on_transfer_;
    std::shared_ptr<vmq::test::GameStore> store_ = vmq::test::add_game_routes(site_);
    vmq::testing::RecordingEventSink events_;
    vmq::BlockingPool blocking_;
    vmq::App app_;
    std::atomic<bool> cancel_{false};
    vmq::test::TempDir temp_{"vmq-pipeline"};
    fs::path root_ = temp_.path();
    fs::path folder_ = root_ / "game";
};

const std::vector<FixtureFile> kVersion1 = {
    {"game/script.rpy", "label start:\n    return\n", {}, {}},
    {"game/images.rpa", random_bytes(300000, 1), {}, {}},
    {"game/empty.txt", "", {}, {}},
    {"Moonlit.sh", "#!/bin/sh\n", {}, {}},
};

TEST_F(InstallPipelineTest, FreshFolderIsFilledFromOneBundle) {
    store_->publish(game(kVersion1));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "1.0");
    expect_files(kVersion1);
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/sign")).empty());
    EXPECT_EQ(file_requests(), 0u);
    const auto bundles = site_.requests_to(vmq::test::api_path("/bundle"));
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles[0].header("authorization"), "Bearer token-valid");
    EXPECT_EQ(json_paths(bundles[0].body), (std::vector<std::string>{"game/script.rpy", "game/images.rpa",
                                                                     "game/empty.txt", "Moonlit.sh"}));
    EXPECT_EQ(marker_paths().size(), 4u);
    const auto marker = vmq::read_game_marker(folder_);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->version, "1.0");
    EXPECT_EQ(marker->files.size(), 4u);
}

struct BundleFaultRow {
    const char* name;
    vmq::test::GameStore::BundleSwitches switches;
    std::optional<vmq::test::Fault> fault;
    const std::vector<FixtureFile>* files = &kVersion1;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const BundleFaultRow& row, std::ostream* out) {
    *out << row.name;
}

class BundleFallbackTest : public InstallPipelineTest,
                           public ::testing::WithParamInterface<BundleFaultRow> {};

// Whatever breaks the bundle (but a cancel), the same files arrive by signed
// downloads and the markers list only what is really in place.
using Switches = vmq::test::GameStore::BundleSwitches;

Switches omit(std::string path) {
    Switches s;
    s.omit.insert(std::move(path));
    return s;
}
Switches replace(std::string path, std::string bytes) {
    Switches s;
    s.replace.emplace(std::move(path), std::move(bytes));
    return s;
}
Switches extra(std::string path) {
    Switches s;
    s.extra.emplace_back(std::move(path), "x");
    return s;
}
Switches repeat(int times) {
    Switches s;
    s.repeat = times;
    return s;
}
Switches no_end() {
    Switches s;
    s.no_end = true;
    return s;
}

// A failure text that names a file called "cancelled" is still only a failure.
const std::vector<FixtureFile> kVersion1WithCancelledName = [] {
    std::vector<FixtureFile> files = kVersion1;
    files.push_back({"game/cancelled.rpy", "label cancelled:\n    return\n", {}, {}});
    return files;
}();

const BundleFaultRow kBundleFaults[] = {
    {"refused", {}, vmq::test::Fault{.status = 503}},
    {"cut_in_content", {}, vmq::test::Fault{.truncate = 100}},
    {"cut_in_header", {}, vmq::test::Fault{.truncate = 2}},
    {"left_out_file", omit("game/images.rpa"), std::nullopt},
    {"no_end_record", no_end(), std::nullopt},
    {"wrong_content", replace("game/script.rpy", "tampered"), std::nullopt},
    {"wrong_content_named_cancelled", replace("game/cancelled.rpy", "tampered"), std::nullopt,
     &kVersion1WithCancelledName},
    {"parent_path", extra("../outside.txt"), std::nullopt},
    {"drive_path", extra("C:outside.txt"), std::nullopt},
    {"huge_path_length", extra(std::string(5000, 'a')), std::nullopt},
    {"records_sent_twice", repeat(2), std::nullopt},
};

TEST_P(BundleFallbackTest, PerFileDownloadsCompleteTheInstall) {
    const std::vector<FixtureFile>& files = *GetParam().files;
    store_->publish(game(files));
    store_->set_bundle(GetParam().switches);
    if (GetParam().fault)
        site_.set_fault("POST", vmq::test::api_path("/bundle"), *GetParam().fault);
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(files);
    EXPECT_FALSE(fs::exists(root_ / "outside.txt"));
    EXPECT_EQ(site_.requests_to(vmq::test::api_path("/sign")).size(), 1u);
    EXPECT_EQ(marker_paths().size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(Bundle, BundleFallbackTest, ::testing::ValuesIn(kBundleFaults),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(InstallPipelineTest, CancelledBundleEndsTheInstall) {
    store_->publish(game(kVersion1));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.hold = true, .hold_after = 50});
    std::thread stopper([&] {
        site_.wait_held(1);
        cancel_ = true;
        site_.release();
    });
    auto r = install();
    stopper.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/sign")).empty());
    EXPECT_FALSE(vmq::read_game_marker(folder_));
}

TEST_F(InstallPipelineTest, FortyNineFilesAreSignedInTwoBatches) {
    std::vector<FixtureFile> files;
    for (int i = 0; i < 49; ++i)
        files.push_back({"data/file" + std::to_string(i) + ".bin", random_bytes(1000 + i, i), {}, {}});
    store_->publish(game(files));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(files);
    const auto signs = site_.requests_to(vmq::test::api_path("/sign"));
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(json_paths(signs[0].body).size(), 48u);
    EXPECT_EQ(json_paths(signs[1].body), std::vector<std::string>{"data/file48.bin"});
    EXPECT_EQ(file_requests(), 49u);
    EXPECT_EQ(marker_paths().size(), 49u);
}

TEST_F(InstallPipelineTest, FailedDownloadEndsTheInstallWithoutGameMarker) {
    store_->publish(game(kVersion1));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/images.rpa", {.status = 404});
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("signature"), std::string::npos) << r.error();
    EXPECT_FALSE(vmq::read_game_marker(folder_));
}

// A cancel reaches downloads of a batch that are waiting for data; what arrived
// stays in the part file for the next attempt.
TEST_F(InstallPipelineTest, CancelDuringBatchDownloadKeepsPartFile) {
    store_->publish(game(kVersion1));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/images.rpa", {.hold = true, .hold_after = 1000});
    const fs::path part =
        vmq::staging_folder_path(folder_) / vmq::StagingFolder::download_name("game/images.rpa");
    std::thread stopper([&] {
        site_.wait_held(1);
        std::error_code ec;
        while (fs::file_size(part, ec) < 1000 || ec)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel_ = true;
    });
    auto r = install();
    stopper.join();
    site_.release();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_EQ(fs::file_size(part), 1000u);
    EXPECT_FALSE(vmq::read_game_marker(folder_));
}

TEST_F(InstallPipelineTest, UnsignedPathEndsTheInstall) {
    store_->publish(game(kVersion1));
    store_->set_unsigned({"game/empty.txt"});
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no url for game/empty.txt");
    EXPECT_EQ(file_requests(), 0u);
}

// Manifest paths that would leave the folder: refused before anything of the
// batch is downloaded, and nothing is written outside.
class UnsafeManifestPathTest : public InstallPipelineTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsafeManifestPathTest, RefusedWhenItsBatchIsPrepared) {
    std::vector<FixtureFile> files = kVersion1;
    files.push_back({GetParam(), "evil", {}, {}});
    store_->publish(game(files));
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("unsafe path ") + GetParam());
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_FALSE(fs::exists(root_ / "evil"));
    EXPECT_FALSE(fs::exists(fs::path("/evil")));
}

INSTANTIATE_TEST_SUITE_P(Paths, UnsafeManifestPathTest,
                         ::testing::Values("../evil", "game/../../evil", "/evil", "\\evil", "C:evil",
                                           "./evil"));

TEST_F(InstallPipelineTest, UpToDateFolderOnlyRewritesMarkers) {
    install_first(game(kVersion1));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/sign")).empty());
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/bundle")).empty());
    const auto progress = events_.payloads("install-progress");
    ASSERT_EQ(progress.size(), 1u);
    const auto p = nlohmann::json::parse(progress[0]);
    EXPECT_EQ(p["done"], p["total"]);
}

// What a power cut leaves when a file's data never reached the disk: the markers
// name the file, but its size on disk differs. Such a file is fetched again.
TEST_F(InstallPipelineTest, FileWhoseSizeDiffersFromItsMarkerIsFetchedAgain) {
    install_first(game(kVersion1));
    fs::resize_file(folder_ / "game/images.rpa", 0);
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(kVersion1);
    EXPECT_EQ(file_requests(), 1u);
}

// The pages count the bytes of files in flight from what the transfer has yet to
// move, so whole-file downloads tell it from their start to their end.
TEST_F(InstallPipelineTest, WholeFileDownloadsOfAnUpdateTellTheBytesLeftToMove) {
    install_first(game(kVersion1));
    auto v2 = kVersion1;
    v2[1].bytes = random_bytes(200000, 2);
    v2.push_back({"game/epilogue.txt", "The end.\n", {}, {}});
    store_->publish(game(v2, "1.1"));
    std::vector<vmq::TransferProgress> seen; // sent one at a time, under the tracker's lock
    auto tracker =
        vmq::start_transfer_attempt([&seen](const vmq::TransferProgress& p) { seen.push_back(p); });
    vmq::InstallEmitter emitter{&app_, "moonlit-letters", "pc"};
    auto r =
        vmq::install_or_update(emitter, "token-valid", "moonlit-letters", "pc", folder_, cancel_, *tracker);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::uint64_t fetched = 200000 + std::string("The end.\n").size();
    std::vector<vmq::TransferProgress> downloading;
    for (const auto& p : seen)
        if (p.phase == "downloading")
            downloading.push_back(p);
    ASSERT_FALSE(downloading.empty());
    for (const auto& p : downloading)
        EXPECT_EQ(p.transfer_total, std::optional<std::uint64_t>(fetched)) << "at " << p.transferred;
    EXPECT_EQ(tracker->transferred, fetched);
}

struct DeltaRow {
    const char* name;
    bool source_matches; // the delta starts from the installed file's hash
    bool right_result;   // the patch gives the manifest's bytes
    bool file_changed;   // the installed file was changed on disk since it was recorded
    bool patched;        // the file came by patch, not by a full download
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const DeltaRow& row, std::ostream* out) {
    *out << row.name;
}

class DeltaTest : public InstallPipelineTest, public ::testing::WithParamInterface<DeltaRow> {};

const DeltaRow kDeltas[] = {
    {"hit", true, true, false, true},
    {"miss", false, true, false, false},
    {"wrong_result", true, false, false, false},
    {"changed_on_disk", true, true, true, false},
};

TEST_P(DeltaTest, ChangedFileIsPatchedOrDownloadedWhole) {
    const DeltaRow& row = GetParam();
    install_first(game(kVersion1));
    const std::string old_bytes = kVersion1[1].bytes;
    std::string new_bytes = old_bytes;
    new_bytes.replace(1000, 5, "NEWER");
    const std::string patch =
        make_patch(root_ / "scratch", old_bytes, row.right_result ? new_bytes : new_bytes + "x");
    if (row.file_changed)
        write_file(folder_ / "game/images.rpa", old_bytes.substr(0, 1000));
    std::vector<FixtureFile> v2 = kVersion1;
    v2[1].bytes = new_bytes;
    v2[1].deltas = {
        {row.source_matches ? sha256_hex(old_bytes) : sha256_hex("other"), "patches/images-1.0.zst", patch}};
    store_->publish(game(v2, "2.0"));

    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "2.0");
    expect_files(v2);
    // A result with the wrong hash is removed; one from a decode that failed is
    // left for the next attempt to overwrite.
    if (!row.right_result) {
        EXPECT_FALSE(fs::exists(vmq::staging_folder_path(folder_) /
                                vmq::StagingFolder::patch_name("game/images.rpa")));
    }
    const auto patch_gets = site_.requests_to("/files/moonlit-letters/pc/patches/images-1.0.zst");
    const auto full_gets = site_.requests_to("/files/moonlit-letters/pc/game/images.rpa");
    EXPECT_EQ(full_gets.empty(), row.patched);
    if (!row.source_matches) {
        EXPECT_TRUE(patch_gets.empty());
    }
    EXPECT_EQ(vmq::read_game_marker(folder_)->version, "2.0");
}

INSTANTIATE_TEST_SUITE_P(Deltas, DeltaTest, ::testing::ValuesIn(kDeltas),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(InstallPipelineTest, CancelDuringPatchDownloadEndsTheUpdate) {
    install_first(game(kVersion1));
    const std::string old_bytes = kVersion1[1].bytes;
    const std::string new_bytes = old_bytes + random_bytes(200000, 9);
    std::vector<FixtureFile> v2 = kVersion1;
    v2[1].bytes = new_bytes;
    v2[1].deltas = {
        {sha256_hex(old_bytes), "patches/images.zst", make_patch(root_ / "scratch", old_bytes, new_bytes)}};
    store_->publish(game(v2, "2.0"));
    site_.set_fault("GET", "/files/moonlit-letters/pc/patches/images.zst", {.hold = true, .hold_after = 10});
    std::thread stopper([&] {
        site_.wait_held(1);
        cancel_ = true;
        site_.release();
    });
    auto r = install();
    stopper.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_TRUE(site_.requests_to("/files/moonlit-letters/pc/game/images.rpa").empty());
    EXPECT_EQ(read_file_if_exists(folder_ / "game/images.rpa"), old_bytes);
    EXPECT_EQ(vmq::read_game_marker(folder_)->version, "1.0");
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using vmq::test::Watchdog;

constexpr auto kWatchdog = 20s;
// What Cancel promises; well under the watchdog and the 30 s stall limit, far
// above the transfer loop's 50 ms polls.
constexpr auto kPrompt = 1s;

// The first version with a delta to the second one, published as "2.0".
std::vector<FixtureFile> publish_delta_update(vmq::test::GameStore& store, const fs::path& scratch) {
    const std::string old_bytes = kVersion1[1].bytes;
    const std::string new_bytes = old_bytes + random_bytes(200000, 9);
    std::vector<FixtureFile> v2 = kVersion1;
    v2[1].bytes = new_bytes;
    v2[1].deltas = {{sha256_hex(old_bytes), "patches/images.zst", make_patch(scratch, old_bytes, new_bytes)}};
    FixtureGame g;
    g.version = "2.0";
    g.files = v2;
    store.publish(g);
    return v2;
}

enum class Phase { manifest, sign, bundle, patch, download };

// Every transfer of an install is held by the site after a few bytes.
struct StopRow {
    const char* name;
    Phase phase;
    bool quit; // the launcher quits (its task pool goes away) instead of Cancel
};

class StopTest : public InstallPipelineTest, public ::testing::WithParamInterface<StopRow> {
  protected:
    void hold_phase(Phase phase) {
        switch (phase) {
        case Phase::manifest:
            store_->publish(game(kVersion1));
            site_.set_fault("GET", vmq::test::api_path("/manifest"), {.hold = true});
            break;
        case Phase::sign:
            store_->publish(game(kVersion1));
            site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
            site_.set_fault("POST", vmq::test::api_path("/sign"), {.hold = true});
            break;
        case Phase::bundle:
            store_->publish(game(kVersion1));
            site_.set_fault("POST", vmq::test::api_path("/bundle"), {.hold = true, .hold_after = 100});
            break;
        case Phase::patch:
            install_first(game(kVersion1));
            publish_delta_update(*store_, root_ / "scratch");
            site_.set_fault("GET", "/files/moonlit-letters/pc/patches/images.zst",
                            {.hold = true, .hold_after = 10});
            break;
        case Phase::download:
            store_->publish(game(kVersion1));
            site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
            site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 100});
            break;
        }
    }
};

const StopRow kStops[] = {
    {"cancel_manifest", Phase::manifest, false}, {"quit_manifest", Phase::manifest, true},
    {"cancel_sign", Phase::sign, false},         {"quit_sign", Phase::sign, true},
    {"cancel_bundle", Phase::bundle, false},     {"cancel_patch", Phase::patch, false},
    {"cancel_download", Phase::download, false}, {"quit_bundle", Phase::bundle, true},
    {"quit_patch", Phase::patch, true},          {"quit_download", Phase::download, true},
};

// A transfer that waits for data still sees Cancel, and quitting the launcher
// abandons it, long before the server lets go or the stall limit ends it.
TEST_P(StopTest, WaitingTransferEndsPromptly) {
    hold_phase(GetParam().phase);
    Watchdog watchdog(site_, kWatchdog);
    auto pool = std::make_unique<vmq::TaskPool>();
    auto answer = pool->submit([this] { return install(); });
    ASSERT_TRUE(site_.wait_held(1));
    const auto stopped = Clock::now();
    if (GetParam().quit) {
        pool.reset();
    } else {
        cancel_ = true;
    }
    auto r = answer.get();
    const auto took = Clock::now() - stopped;
    EXPECT_LT(took, kPrompt) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_kind(), vmq::ErrorKind::cancelled) << r.error();
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/sign")).size() <= 1u);
    const auto marker = vmq::read_game_marker(folder_);
    EXPECT_TRUE(!marker || marker->version == "1.0");
}

INSTANTIATE_TEST_SUITE_P(Phases, StopTest, ::testing::ValuesIn(kStops),
                         [](const auto& row) { return std::string(row.param.name); });

// A bundle that stops sending after 100 bytes fails at the stall limit; what it
// delivered whole stays and the rest comes file by file.
TEST_F(InstallPipelineTest, StalledBundleGivesWayToDownloadsAtTheStallLimit) {
    store_->publish(game(kVersion1));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.hold = true, .hold_after = 100});
    Watchdog watchdog(site_, kWatchdog);
    const auto started = Clock::now();
    auto r = install({.stall_timeout = 1s});
    EXPECT_LT(Clock::now() - started, kWatchdog / 2);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(kVersion1);
    // The first record (the script) came whole within those 100 bytes.
    EXPECT_TRUE(site_.requests_to("/files/moonlit-letters/pc/game/script.rpy").empty());
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/game/images.rpa").size(), 1u);
}

// A bundle that sends its records over and over, never the end record, fails at
// the first repeat: the install goes on file by file at once, without a stream of
// progress events, and takes no more of the stream than the records asked for.
TEST_F(InstallPipelineTest, EndlessBundleGivesWayAtItsFirstRepeat) {
    store_->publish(game(kVersion1));
    Switches s = no_end();
    s.repeat = 3;
    store_->set_bundle(s);
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.endless = true});
    vmq::InstallEmitter emitter{&app_, "moonlit-letters", "pc"};
    std::uint64_t received = 0;
    auto tracker =
        vmq::start_transfer_attempt([&](const vmq::TransferProgress& p) { received = p.transferred; });
    const auto started = Clock::now();
    auto r =
        vmq::install_or_update(emitter, "token-valid", "moonlit-letters", "pc", folder_, cancel_, *tracker);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const std::size_t events = events_.payloads("install-progress").size();
    std::printf("endless bundle: install answered after %.0f ms, %zu progress events, %llu bytes received\n",
                took, events, static_cast<unsigned long long>(received));
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(kVersion1);
    EXPECT_EQ(site_.requests_to(vmq::test::api_path("/sign")).size(), 1u);
    EXPECT_LT(took, 5000);
    EXPECT_LT(events, 20u);
}

// A patch that stops sending fails at the stall limit like any failed delta.
TEST_F(InstallPipelineTest, StalledPatchGivesWayToAFullDownload) {
    install_first(game(kVersion1));
    const auto v2 = publish_delta_update(*store_, root_ / "scratch");
    site_.set_fault("GET", "/files/moonlit-letters/pc/patches/images.zst", {.hold = true, .hold_after = 10});
    Watchdog watchdog(site_, kWatchdog);
    const auto started = Clock::now();
    auto r = install({.stall_timeout = 1s});
    EXPECT_LT(Clock::now() - started, kWatchdog / 2);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/game/images.rpa").size(), 1u);
}

enum class Endless {
    no,
    patch,        // the host sends the patch over and over, with no length
    empty_blocks, // one frame of empty blocks without end, chunked: valid, and never any output
};

struct LongPatchRow {
    const char* name;
    Endless endless;
    std::uint64_t announced; // the patchSize of the manifest, 0: the patch's own
};

void PrintTo(const LongPatchRow& row, std::ostream* out) {
    *out << row.name;
}

class LongPatchTest : public InstallPipelineTest, public ::testing::WithParamInterface<LongPatchRow> {};

const LongPatchRow kLongPatches[] = {
    {"endless", Endless::patch, 0},
    {"endless_empty_blocks", Endless::empty_blocks, 0},
    {"one_byte_more_than_announced", Endless::no, 1},
};

// A zstd frame header (no size, a 1 KiB window) and an empty raw block, which a
// decoder takes one after another for ever without writing a byte.
const std::string kFrameHeader("\x28\xb5\x2f\xfd\x00\x00", 6);
const std::string kEmptyBlock(3, '\0');

// A patch longer than its announced size is refused at the first byte too many (at
// once when its length says so), without holding it in memory: the file is then
// downloaded whole, as after any failed delta.
TEST_P(LongPatchTest, IsRefusedAndTheFileDownloadedWhole) {
    const LongPatchRow& row = GetParam();
    install_first(game(kVersion1));
    std::vector<FixtureFile> v2 = publish_delta_update(*store_, root_ / "scratch");
    FixtureDelta& delta = v2[1].deltas[0];
    if (row.announced > 0)
        delta.patch_size = delta.patch.size() - row.announced;
    store_->publish(game(v2, "2.0"));
    if (row.endless == Endless::patch)
        site_.set_fault("GET", "/files/moonlit-letters/pc/patches/images.zst", {.endless = true});
    if (row.endless == Endless::empty_blocks)
        site_.set_fault("GET", "/files/moonlit-letters/pc/patches/images.zst",
                        {.body = kFrameHeader, .endless = true, .repeat = kEmptyBlock});
    const vmq::test::PeakMemory memory;
    const auto started = Clock::now();
    auto r = install();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const std::size_t rise = memory.rise();
    std::printf("%s patch: update answered after %.0f ms, peak memory rose %.1f MiB\n", row.name, took,
                rise / 1048576.0);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/game/images.rpa").size(), 1u);
    // The patch stopped at its announced size: what was received is that and the
    // file downloaded whole, not what the host would have gone on sending.
    EXPECT_LE(tracker_->transferred, delta.patch_size.value_or(delta.patch.size()) + v2[1].bytes.size());
    EXPECT_LT(rise, std::size_t{64} << 20);
    EXPECT_LT(took, 5000);
}

INSTANTIATE_TEST_SUITE_P(Deltas, LongPatchTest, ::testing::ValuesIn(kLongPatches),
                         [](const auto& row) { return std::string(row.param.name); });

// An exception on the side that receives the patch (an allocation that fails as
// its first bytes are counted) ends the transfer and lets the decoder go, however
// far it got: the delta fails like any other and the file is downloaded whole.
TEST_F(InstallPipelineTest, ExceptionWhileThePatchArrivesGivesWayToAFullDownload) {
    install_first(game(kVersion1));
    const auto v2 = publish_delta_update(*store_, root_ / "scratch");
    bool thrown = false;
    on_transfer_ = [&thrown](const vmq::TransferProgress& p) {
        if (p.phase == "downloading" && !std::exchange(thrown, true))
            throw std::bad_alloc();
    };
    Watchdog watchdog(site_, kWatchdog);
    auto r = install();
    EXPECT_TRUE(thrown);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/patches/images.zst").size(), 1u);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/game/images.rpa").size(), 1u);
}

// At 40 KiB/s a 1 MiB block of the bundle takes 25 s to fill; Cancel must not wait for it.
TEST_F(InstallPipelineTest, SlowBundleSeesCancelPromptly) {
    std::vector<FixtureFile> files = kVersion1;
    files[1].bytes = random_bytes(2 << 20, 3);
    store_->publish(game(files));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.rate = 40 * 1024});
    // Timed from the Cancel itself: the requests before it take longer on a busy
    // machine or under a sanitizer, and say nothing about Cancel.
    Clock::time_point cancelled_at;
    std::thread canceller([&] {
        site_.wait_requests(2);
        std::this_thread::sleep_for(500ms);
        cancelled_at = Clock::now();
        cancel_ = true;
    });
    auto r = install();
    const auto ended = Clock::now();
    canceller.join();
    EXPECT_LT(ended - cancelled_at, kPrompt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_kind(), vmq::ErrorKind::cancelled) << r.error();
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/sign")).empty());
}

// On a slow link what has arrived is written within moments, not once a whole
// 1 MiB block has come in (25 s at this rate): a small game shows progress.
TEST_F(InstallPipelineTest, SlowBundleWritesWhatHasArrived) {
    std::vector<FixtureFile> files = kVersion1;
    files[1].bytes = random_bytes(2 << 20, 3);
    store_->publish(game(files));
    site_.set_fault("POST", vmq::test::api_path("/bundle"), {.rate = 40 * 1024});
    std::optional<vmq::Result<std::string>> r;
    std::thread installer([&] { r = install(); });
    bool written = false;
    for (int i = 0; i < 100 && !written; ++i) {
        std::this_thread::sleep_for(100ms);
        written = read_file_if_exists(folder_ / files[0].path) == files[0].bytes;
    }
    cancel_ = true;
    installer.join();
    EXPECT_TRUE(written) << "the first file was not written while the bundle streamed";
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error_kind(), vmq::ErrorKind::cancelled) << r->error();
}

TEST_F(InstallPipelineTest, StaleFilesOfAnEarlierInstallAreRemoved) {
    install_first(game(kVersion1));
    write_file(folder_ / "game/saves/1-1-LT1.save", "progress");
    std::vector<FixtureFile> v2 = {kVersion1[0], kVersion1[1], {"game/new.rpy", "new", {}, {}}};
    store_->publish(game(v2, "2.0"));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_FALSE(fs::exists(folder_ / "game/empty.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "Moonlit.sh"));
    EXPECT_EQ(read_file_if_exists(folder_ / "game/saves/1-1-LT1.save"), "progress");
    EXPECT_EQ(marker_paths(),
              (std::vector<std::string>{"game/script.rpy", "game/images.rpa", "game/new.rpy"}));
}

// Files of a folder the launcher did not fill (adopted, or found on disk) are not
// the launcher's to remove, whatever the new manifest lists: saves often live
// inside the game folder.
TEST_F(InstallPipelineTest, FilesFoundOnDiskAreNeverRemovedAsStale) {
    for (const auto& f : kVersion1)
        write_file(folder_ / f.path, f.bytes);
    write_file(folder_ / "game/saves/persistent", "seen endings");
    std::vector<FixtureFile> v2 = {kVersion1[0], kVersion1[1], {"game/new.rpy", "new", {}, {}}};
    store_->publish(game(v2, "2.0"));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_EQ(read_file_if_exists(folder_ / "game/saves/persistent"), "seen endings");
    EXPECT_TRUE(fs::exists(folder_ / "Moonlit.sh"));
    // Only the new file was fetched; the matching ones were found in place.
    const auto signs = site_.requests_to(vmq::test::api_path("/sign"));
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(json_paths(signs[0].body), std::vector<std::string>{"game/new.rpy"});
    const auto progress = events_.payloads("install-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(nlohmann::json::parse(progress[0])["label"], "Checking existing files…");
}

TEST_F(InstallPipelineTest, AdoptedFolderKeepsFilesNoManifestDelivered) {
    for (const auto& f : kVersion1)
        write_file(folder_ / f.path, f.bytes);
    write_file(folder_ / "game/saves/persistent", "seen endings");
    auto listed = vmq::scan_install_files(folder_).value();
    for (auto& e : listed)
        e.sha256 = sha256_hex(read_file_if_exists(folder_ / e.path).value());
    ASSERT_TRUE(vmq::write_installed_marker(folder_, listed).ok());
    ASSERT_TRUE(vmq::write_game_marker(folder_, "moonlit-letters", "1.0", "pc", listed).ok());
    store_->publish(game({kVersion1[0], kVersion1[1]}, "2.0"));
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file_if_exists(folder_ / "game/saves/persistent"), "seen endings");
    EXPECT_TRUE(fs::exists(folder_ / "game/empty.txt"));
}

TEST_F(InstallPipelineTest, StalePathLeavingTheFolderIsSkipped) {
    write_file(root_ / "outside.txt", "keep");
    install_first(game(kVersion1));
    auto installed = vmq::read_installed_files(folder_);
    installed.push_back({"../outside.txt", 4, sha256_hex("keep"), std::nullopt});
    ASSERT_TRUE(vmq::write_installed_marker(folder_, installed).ok());
    vmq::DeliveredFiles delivered = vmq::read_delivered_files(folder_).value();
    delivered.paths.push_back("../outside.txt");
    ASSERT_TRUE(vmq::write_delivered_files(folder_, delivered).ok());
    store_->publish(game({kVersion1[0]}, "2.0"));
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file_if_exists(root_ / "outside.txt"), "keep");
    EXPECT_FALSE(fs::exists(folder_ / "game/images.rpa"));
}

// An earlier manifest may spell a path another way; the file both spellings
// name belongs to the new version and stays.
class StaleSpellingTest : public InstallPipelineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StaleSpellingTest, FileOfTheNewVersionIsKept) {
    install_first(game({kVersion1[0], {GetParam(), "old archive", {}, {}}}));
    const std::vector<FixtureFile> v2 = {kVersion1[0], {"game/x.rpa", "new archive", {}, {}}};
    store_->publish(game(v2, "2.0"));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_EQ(marker_paths(), (std::vector<std::string>{"game/script.rpy", "game/x.rpa"}));
}

INSTANTIATE_TEST_SUITE_P(Spellings, StaleSpellingTest,
                         ::testing::Values("game\\x.rpa", "game/./x.rpa", "game//x.rpa", "game/x.rpa/"));

// An update that stopped half way (here: a download refused after a delta was
// applied) is finished by the next run as if it had never stopped: files the new
// version dropped are removed, files that still had a delta are patched, and no
// part file is left behind.
TEST_F(InstallPipelineTest, InterruptedUpdateIsFinishedByTheNextRun) {
    const std::vector<FixtureFile> v1 = {kVersion1[0],
                                         {"game/a.rpa", random_bytes(200000, 21), {}, {}},
                                         {"game/b.rpa", random_bytes(200000, 22), {}, {}},
                                         {"game/dropped.rpa", "only in 1.0", {}, {}}};
    install_first(game(v1));
    std::vector<FixtureFile> v2 = {
        v1[0], v1[1], v1[2], {"game/script.rpy.part", "a file of the game", {}, {}}};
    for (int i : {1, 2}) {
        v2[i].bytes = v1[i].bytes + random_bytes(5000, 30 + i);
        const std::string patch_path = "patches/" + std::to_string(i) + ".zst";
        v2[i].deltas = {
            {sha256_hex(v1[i].bytes), patch_path, make_patch(root_ / "scratch", v1[i].bytes, v2[i].bytes)}};
    }
    store_->publish(game(v2, "2.0"));
    // b's patch and its whole file are refused: the update stops after a's delta.
    site_.set_fault("GET", "/files/moonlit-letters/pc/patches/2.zst", {.status = 503, .times = 1});
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/b.rpa", {.status = 503, .times = 1});
    ASSERT_FALSE(install().ok());
    EXPECT_EQ(read_file_if_exists(folder_ / "game/a.rpa"), v2[1].bytes);
    // What a killed run leaves: an unfinished patch result and download.
    write_file(folder_ / "game/a.rpa.delta.part", "half a patch result");
    write_file(folder_ / "game/b.rpa.part", "half a download");
    site_.clear_requests();

    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/patches/2.zst").size(), 1u);
    EXPECT_TRUE(site_.requests_to("/files/moonlit-letters/pc/game/b.rpa").empty());
    EXPECT_TRUE(site_.requests_to("/files/moonlit-letters/pc/game/a.rpa").empty());
    EXPECT_FALSE(fs::exists(folder_ / "game/dropped.rpa"));
    EXPECT_FALSE(fs::exists(folder_ / "game/a.rpa.delta.part"));
    EXPECT_FALSE(fs::exists(folder_ / "game/b.rpa.part"));
    EXPECT_EQ(read_file_if_exists(folder_ / "game/script.rpy.part"), "a file of the game");
}

// A game may ship a file under the name another of its files is staged under
// ("x.bin" and "x.bin.part", "x.bin.delta.part"). Whatever way the files come,
// each one ends up holding its own bytes.
enum class ClashRun { fresh_by_downloads, repair_of_removed_file, update_by_patch_and_download };

class StagingClashTest : public InstallPipelineTest, public ::testing::WithParamInterface<ClashRun> {};

const std::vector<FixtureFile> kClashing = {
    {"game/extra.bin", random_bytes(300000, 41), {}, {}},
    {"game/extra.bin.part", random_bytes(42, 42), {}, {}},
    {"game/extra.bin.delta.part", random_bytes(77, 43), {}, {}},
    {"Moonlit.sh", "#!/bin/sh\n", {}, {}},
};

TEST_P(StagingClashTest, EveryFileHoldsItsOwnBytes) {
    install_first(game(kClashing));
    std::vector<FixtureFile> expected = kClashing;
    switch (GetParam()) {
    case ClashRun::fresh_by_downloads:
        // The bundle is refused, so every file comes in one batch of downloads.
        fs::remove_all(folder_);
        site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
        break;
    case ClashRun::repair_of_removed_file: {
        // What a repair does after verification found "extra.bin" missing.
        fs::remove(folder_ / "game/extra.bin");
        std::vector<vmq::FileEntry> installed = vmq::read_installed_files(folder_);
        for (vmq::FileEntry& entry : installed) {
            if (entry.path == "game/extra.bin")
                entry.sha256.clear();
        }
        ASSERT_TRUE(vmq::write_installed_marker(folder_, installed).ok());
        break;
    }
    case ClashRun::update_by_patch_and_download:
        expected[0].bytes = kClashing[0].bytes + random_bytes(5000, 44);
        expected[0].deltas = {{sha256_hex(kClashing[0].bytes), "patches/extra.zst",
                               make_patch(root_ / "scratch", kClashing[0].bytes, expected[0].bytes)}};
        expected[1].bytes = random_bytes(50, 45);
        store_->publish(game(expected, "2.0"));
        break;
    }
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(expected);
    if (GetParam() == ClashRun::update_by_patch_and_download) {
        EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/game/extra.bin").size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, StagingClashTest,
                         ::testing::Values(ClashRun::fresh_by_downloads, ClashRun::repair_of_removed_file,
                                           ClashRun::update_by_patch_and_download));

// Files delivered by an update that never finished are the launcher's too: a
// later version that does not list them removes them.
TEST_F(InstallPipelineTest, FilesOfAnUnfinishedUpdateAreRemovedWhenDropped) {
    install_first(game(kVersion1));
    std::vector<FixtureFile> v2 = kVersion1;
    for (int i = 0; i < 48; ++i)
        v2.push_back({"data/extra" + std::to_string(i) + ".bin", random_bytes(100, 100 + i), {}, {}});
    v2.push_back({"data/refused.bin", "refused", {}, {}});
    store_->publish(game(v2, "2.0"));
    site_.set_fault("GET", "/files/moonlit-letters/pc/data/refused.bin", {.status = 503});
    ASSERT_FALSE(install().ok());
    ASSERT_TRUE(fs::exists(folder_ / "data/extra0.bin"));
    site_.clear_faults();

    store_->publish(game(kVersion1, "3.0"));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(kVersion1);
    EXPECT_FALSE(fs::exists(folder_ / "data/extra0.bin"));
    EXPECT_FALSE(fs::exists(folder_ / "data/extra47.bin"));
}

// A name that is not UTF-8 (a Latin-1 save name) is left alone under its own
// bytes, and the other files found on disk still count as in place.
TEST_F(InstallPipelineTest, NameThatIsNotUtf8DoesNotEmptyTheFolder) {
    for (const auto& f : kVersion1)
        write_file(folder_ / f.path, f.bytes);
    const fs::path save = folder_ / "game/saves/partie-\xe9t\xe9.save";
    write_file(save, "progress");
    store_->publish(game(kVersion1));
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(site_.requests_to(vmq::test::api_path("/bundle")).empty());
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_EQ(read_file_if_exists(save), "progress");
    expect_files(kVersion1);
}

// Execute bits survive every way a file arrives: a Ren'Py game's launcher script
// starts its binary only when that binary is executable.
struct ModeRow {
    const char* name;
    bool bundle_refused; // a fresh install by per-file downloads
    bool update;         // the script and binary replaced by an update
    bool by_delta;       // ...through delta patches
};

class ExecuteBitTest : public InstallPipelineTest, public ::testing::WithParamInterface<ModeRow> {};

const ModeRow kModes[] = {
    {"fresh_bundle", false, false, false},
    {"fresh_per_file", true, false, false},
    {"update_download", false, true, false},
    {"update_delta", false, true, true},
};

TEST_P(ExecuteBitTest, LauncherScriptStartsItsBinary) {
    const ModeRow& row = GetParam();
    const std::string binary = read_file_if_exists("/bin/true").value();
    const std::string script = "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                               "[ -x lib/linux-x86_64/Moonlit ] || exit 3\n"
                               "exec lib/linux-x86_64/Moonlit\n";
    const std::vector<FixtureFile> v1 = {
        kVersion1[0], {"Moonlit.sh", script, {}, {}}, {"lib/linux-x86_64/Moonlit", binary, {}, {}}};
    if (row.bundle_refused)
        site_.set_fault("POST", vmq::test::api_path("/bundle"), {.status = 500});
    store_->publish(game(v1));
    ASSERT_TRUE(install().ok());
    if (row.update) {
        std::vector<FixtureFile> v2 = v1;
        v2[1].bytes = script + "# 2.0\n";
        v2[2].bytes = binary + "trailing data the loader ignores";
        if (row.by_delta) {
            for (int i : {1, 2})
                v2[i].deltas = {{sha256_hex(v1[i].bytes), "patches/" + std::to_string(i) + ".zst",
                                 make_patch(root_ / "scratch", v1[i].bytes, v2[i].bytes)}};
        }
        store_->publish(game(v2, "2.0"));
        site_.clear_requests();
        auto r = install();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(site_.requests_to("/files/moonlit-letters/pc/Moonlit.sh").empty(), row.by_delta);
        expect_files(v2);
    }
    EXPECT_EQ(std::system((folder_ / "Moonlit.sh").c_str()), 0);
    EXPECT_EQ(fs::status(folder_ / "game/script.rpy").permissions() & fs::perms::owner_exec, fs::perms::none);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExecuteBitTest, ::testing::ValuesIn(kModes),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(InstallPipelineTest, EntryWithoutHashIsNeverTakenAsInPlace) {
    install_first(game(kVersion1));
    std::vector<FixtureFile> v2 = kVersion1;
    v2[0].sha256 = "";
    store_->publish(game(v2, "2.0"));
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("sha256 mismatch"), std::string::npos) << r.error();
    EXPECT_EQ(vmq::read_game_marker(folder_)->version, "1.0");
}

// The manifest as the site serves it for `g`, with the size of `path` announced
// `extra` bytes larger than its file.
std::string manifest_with_wrong_size(const FixtureGame& g, const std::string& path, std::uint64_t extra) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : g.files) {
        const std::uint64_t size = f.bytes.size() + (f.path == path ? extra : 0);
        files.push_back({{"path", f.path}, {"size", size}, {"sha256", sha256_hex(f.bytes)}});
    }
    return nlohmann::json{{"game", g.slug},
                          {"version", g.version},
                          {"platform", g.platform},
                          {"distribution", "files"},
                          {"files", files}}
        .dump();
}

// The hash decides a fetched file: a size in the manifest that is wrong while the
// hash is right installs, whether the file comes from a fresh install (the
// bundle refuses the size, the downloads take over), an update, or is kept from
// the version before; the markers record the size the file has, so the next run
// finds it in place.
enum class WrongSizeRun { fresh, update_fetches_it, update_keeps_it };

class WrongManifestSizeTest : public InstallPipelineTest,
                              public ::testing::WithParamInterface<WrongSizeRun> {};

TEST_P(WrongManifestSizeTest, HashDecides) {
    std::vector<FixtureFile> files = kVersion1;
    files.push_back({"README.txt", "read me first\n", {}, {}});
    if (GetParam() != WrongSizeRun::fresh)
        install_first(game(files));
    if (GetParam() == WrongSizeRun::update_fetches_it)
        files.back().bytes = "read me again\n";
    else if (GetParam() == WrongSizeRun::update_keeps_it)
        files[1].bytes = random_bytes(1000, 3);
    const FixtureGame v2 = game(files, "2.0");
    store_->publish(v2);
    site_.set_fault("GET", vmq::test::api_path("/manifest"),
                    {.body = manifest_with_wrong_size(v2, "README.txt", 100)});
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(files);
    for (const auto& e : vmq::read_installed_files(folder_)) {
        if (e.path == "README.txt") {
            EXPECT_EQ(e.size, files.back().bytes.size());
        }
    }
    site_.clear_requests();
    r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(file_requests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, WrongManifestSizeTest,
                         ::testing::Values(WrongSizeRun::fresh, WrongSizeRun::update_fetches_it,
                                           WrongSizeRun::update_keeps_it));

// Another file of the same size under the name, or the file grown by a byte:
// what another program could do to a file after its hash was checked.
enum class Change { swapped_same_size, grown };

void change_file(const fs::path& path, Change change) {
    if (change == Change::grown) {
        std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
        return;
    }
    std::string bytes = vmq::test::read_file(path);
    bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
    const fs::path other = fs::path(path) += ".other";
    write_file(other, bytes);
    fs::rename(other, path);
}

// Changes the part file once its download has been verified, before it is
// renamed into place (the progress event of the last file comes in between).
class PartChangingSink : public vmq::EventSink {
  public:
    PartChangingSink(fs::path part, Change change) : part_(std::move(part)), change_(change) {}
    void emit(const std::string& event, std::string payload_json) override {
        if (event != "install-progress" || changed_)
            return;
        const auto p = nlohmann::json::parse(payload_json);
        if (p["done"] != p["total"] || !fs::exists(part_))
            return;
        changed_ = true;
        change_file(part_, change_);
    }

  private:
    fs::path part_;
    Change change_;
    bool changed_ = false;
};

// The final check proves each fetched file by the identity of the file whose hash
// was checked, and reads it again when that no longer names it: a file swapped
// for another of the same size, or grown, after its check is refused, whether
// before its rename or after it was put on record (when the install is
// finalizing). The second kind fails when the final check trusts the files it
// was told were placed, or only looks at their size.
enum class ChangeAt { part_before_rename, file_when_finalizing };

struct ChangeRow {
    ChangeAt at;
    Change change;
};

class ChangedAfterCheckTest : public InstallPipelineTest, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(ChangedAfterCheckTest, FinalCheckRefusesIt) {
    install_first(game(kVersion1));
    auto v2 = kVersion1;
    v2[1].bytes = random_bytes(300000, 7);
    store_->publish(game(v2, "2.0"));
    const ChangeRow row = GetParam();
    PartChangingSink sink(
        vmq::staging_folder_path(folder_) / vmq::StagingFolder::download_name("game/images.rpa"), row.change);
    if (row.at == ChangeAt::part_before_rename)
        app_.events = &sink;
    bool changed = false;
    auto tracker = vmq::start_transfer_attempt([&](const vmq::TransferProgress& p) {
        if (row.at != ChangeAt::file_when_finalizing || p.phase != "finalizing" || changed)
            return;
        changed = true;
        change_file(folder_ / "game/images.rpa", row.change);
    });
    auto r = vmq::install_or_update({&app_, "moonlit-letters", "pc"}, "token-valid", "moonlit-letters", "pc",
                                    folder_, cancel_, *tracker);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "sha256 mismatch for game/images.rpa after the install");
    const auto marker = vmq::read_game_marker(folder_);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->version, "1.0");
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedAfterCheckTest,
                         ::testing::Values(ChangeRow{ChangeAt::part_before_rename, Change::swapped_same_size},
                                           ChangeRow{ChangeAt::file_when_finalizing,
                                                     Change::swapped_same_size},
                                           ChangeRow{ChangeAt::file_when_finalizing, Change::grown}),
                         [](const auto& row) {
                             return std::string(row.param.at == ChangeAt::part_before_rename ? "part_"
                                                                                             : "file_") +
                                    (row.param.change == Change::grown ? "grown" : "swapped");
                         });

// An update's up-to-date list is appended to, not rewritten per batch: a failure
// in the second batch leaves the marker as the version before wrote it, with the
// first batch's files found through the journal and not fetched again, and the
// file the failed batch was about to replace kept on the list with its hash
// unknown until the next run has checked it.
TEST_F(InstallPipelineTest, UpToDateListGrowsWithoutRewritingTheMarker) {
    std::vector<FixtureFile> files;
    for (int i = 0; i < 49; ++i)
        files.push_back({"data/file" + std::to_string(i) + ".bin", random_bytes(1000 + i, i), {}, {}});
    install_first(game(files));
    const std::string marker = vmq::test::read_file(folder_ / ".vmq-installed.json");
    for (int i = 0; i < 49; ++i)
        files[i].bytes = random_bytes(1000 + i, 100 + i);
    store_->publish(game(files, "2.0"));
    site_.set_fault("GET", "/files/moonlit-letters/pc/data/file48.bin", {.status = 503, .times = 1});
    ASSERT_FALSE(install().ok());
    EXPECT_EQ(vmq::test::read_file(folder_ / ".vmq-installed.json"), marker);
    const auto listed = vmq::read_installed_files(folder_);
    ASSERT_EQ(listed.size(), 49u);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& e) { return e.sha256.empty(); }), 1);
    site_.clear_requests();
    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(files);
    EXPECT_EQ(file_requests(), 1u);
    EXPECT_FALSE(fs::exists(folder_ / ".vmq-installed.journal"));
}

TEST_F(InstallPipelineTest, ManifestFailureIsTheAnswer) {
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();
}

// Many small files, each record of their bundle 1,025 bytes ("data/fNNN.bin",
// 1,000 bytes of content).
std::vector<FixtureFile> small_files(int count, unsigned seed) {
    std::vector<FixtureFile> files;
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "data/f%03d.bin", i);
        files.push_back({name, random_bytes(1000, seed + static_cast<unsigned>(i)), {}, {}});
    }
    return files;
}

constexpr std::size_t kRecordBytes = 4 + 13 + 8 + 1000;

struct ManyFilesRow {
    const char* name;
    Switches switches;
    std::optional<vmq::test::Fault> fault;
    std::size_t downloads; // of the 90 files to fetch, those the bundle leaves to downloads
};

void PrintTo(const ManyFilesRow& row, std::ostream* out) {
    *out << row.name;
}

class ManyFilesUpdateTest : public InstallPipelineTest, public ::testing::WithParamInterface<ManyFilesRow> {};

const ManyFilesRow kManyFiles[] = {
    {"whole_bundle", {}, std::nullopt, 0},
    {"bundle_refused", {}, vmq::test::Fault{.status = 503}, 90},
    {"left_out_file", omit("data/f007.bin"), std::nullopt, 1},
    {"cut_after_50_files", {}, vmq::test::Fault{.truncate = 50 * kRecordBytes + 10}, 40},
    {"wrong_bytes_at_20", replace("data/f020.bin", std::string(1000, 'x')), std::nullopt, 70},
};

// An update whose whole-file downloads are many asks one bundle for exactly
// those files; whatever it does not bring in place is downloaded, and nothing it
// did bring is fetched twice.
TEST_P(ManyFilesUpdateTest, ComeFromOneBundle) {
    std::vector<FixtureFile> v1 = small_files(100, 1000);
    install_first(game(v1));
    std::vector<FixtureFile> v2 = v1;
    std::vector<std::string> changed;
    for (int i = 0; i < 80; ++i) {
        v2[i].bytes = random_bytes(1000, 5000 + static_cast<unsigned>(i));
        changed.push_back(v2[i].path);
    }
    for (const FixtureFile& added : small_files(110, 9000)) {
        if (added.path >= "data/f100.bin") {
            v2.push_back(added);
            changed.push_back(added.path);
        }
    }
    store_->publish(game(v2, "2.0"));
    store_->set_bundle(GetParam().switches);
    if (GetParam().fault)
        site_.set_fault("POST", vmq::test::api_path("/bundle"), *GetParam().fault);

    auto r = install();
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(v2);
    const auto bundles = site_.requests_to(vmq::test::api_path("/bundle"));
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(json_paths(bundles[0].body), changed);
    EXPECT_EQ(file_requests(), GetParam().downloads);
    EXPECT_EQ(site_.requests_to(vmq::test::api_path("/sign")).empty(), GetParam().downloads == 0);
    EXPECT_EQ(marker_paths().size(), v2.size());
    for (const FixtureFile& f : v2)
        EXPECT_FALSE(fs::exists(folder_ / (f.path + ".part"))) << f.path;
}

INSTANTIATE_TEST_SUITE_P(Bundle, ManyFilesUpdateTest, ::testing::ValuesIn(kManyFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// An install cut short goes on from one bundle of the files still missing, and
// tells the pages it is downloading, with the bytes left to move, as the first
// run did.
TEST_F(InstallPipelineTest, ResumedInstallDownloadsTheRestFromOneBundle) {
    const std::vector<FixtureFile> files = small_files(200, 100);
    store_->publish(game(files));
    // The first run's bundle stops after 120 files and a half, and its downloads
    // cannot be signed: it ends with the folder half filled.
    site_.set_fault("POST", vmq::test::api_path("/bundle"),
                    {.truncate = 120 * kRecordBytes + 500, .times = 1});
    site_.set_fault("POST", vmq::test::api_path("/sign"), {.status = 503, .times = 1});
    auto first = install();
    ASSERT_FALSE(first.ok());
    site_.clear_requests();

    std::vector<vmq::TransferProgress> seen; // sent one at a time, under the tracker's lock
    auto tracker =
        vmq::start_transfer_attempt([&seen](const vmq::TransferProgress& p) { seen.push_back(p); });
    vmq::InstallEmitter emitter{&app_, "moonlit-letters", "pc"};
    auto r =
        vmq::install_or_update(emitter, "token-valid", "moonlit-letters", "pc", folder_, cancel_, *tracker);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_files(files);
    const auto bundles = site_.requests_to(vmq::test::api_path("/bundle"));
    ASSERT_EQ(bundles.size(), 1u);
    std::vector<std::string> rest;
    for (std::size_t i = 120; i < files.size(); ++i)
        rest.push_back(files[i].path);
    EXPECT_EQ(json_paths(bundles[0].body), rest);
    EXPECT_EQ(file_requests(), 0u);
    std::size_t downloading = 0;
    for (const auto& p : seen) {
        EXPECT_NE(p.phase, "verifying");
        if (p.phase == "downloading") {
            ++downloading;
            EXPECT_TRUE(p.transfer_total) << "at " << p.transferred;
        }
    }
    EXPECT_GT(downloading, 0u);
    EXPECT_EQ(tracker->transferred, 80 * kRecordBytes + 4);
}

} // namespace
