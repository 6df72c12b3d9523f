#include "api/transfer.h"
#include "engine/download.h"
#include "engine/hash.h"
#include "engine/progress.h"
#include "fake_site/fake_site.h"
#include "fake_site/files.h"
#include "fake_site/watchdog.h"
#include "support/test_files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using vmq::test::random_bytes;
using vmq::test::read_file_if_exists;
using vmq::test::write_file;

std::string digest(const std::string& content) {
    const vmq::test::TempDir dir("vmq-digest");
    const fs::path p = dir.path() / "content";
    write_file(p, content);
    return vmq::sha256_file(p).value();
}

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vmq::test::add_file_routes(site_, files_);
        content_ = random_bytes(300000, 7);
        files_->put("game.rpa", content_);
        files_->put("lazy.rpa", content_, true);
        tracker_ =
            vmq::start_transfer_attempt([this](const vmq::TransferProgress& p) { sent_.push_back(p); });
    }
    void TearDown() override { site_.release(); }

    // A signed address: its query must never show up in a message.
    std::string url(const std::string& name) const {
        return site_.origin() + vmq::test::file_path(name) + "?expires=9&signature=s3cr3t";
    }

    vmq::DownloadJob job(const std::string& name, const std::string& sha) {
        vmq::DownloadJob made{url(name), target_, sha, content_.size(), client_, cancel_, *tracker_};
        aim(made, target_);
        return made;
    }

    // Points the job at `target` below the folder, staged in its staging folder.
    void aim(vmq::DownloadJob& job, const fs::path& target) {
        if (!folder_) {
            folder_ = std::move(vmq::LinkFreePath::open(dir_, 1, true).value());
            staging_.emplace(std::move(vmq::StagingFolder::open(*folder_).value()));
        }
        job.target = target;
        job.relative = target.lexically_relative(dir_);
        job.folder = &*folder_;
        job.staging = &*staging_;
        job.part = vmq::StagingFolder::download_name(job.relative.generic_string());
    }

    vmq::Result<std::uint64_t> run(const std::string& name, bool report_total = false) {
        return vmq::download_file(job(name, digest(content_)), report_total,
                                  [this](std::uint64_t done) { progress_.push_back(done); });
    }

    fs::path part() {
        vmq::DownloadJob probe = job("game.rpa", "");
        return staging_->path() / probe.part;
    }

    vmq::test::FakeSite site_;
    std::shared_ptr<vmq::test::FileStore> files_ = std::make_shared<vmq::test::FileStore>();
    std::shared_ptr<vmq::DownloadClient> client_ = vmq::new_download_client();
    std::atomic<bool> cancel_{false};
    std::vector<vmq::TransferProgress> sent_;
    std::shared_ptr<vmq::TransferTracker> tracker_;
    std::vector<std::uint64_t> progress_;
    vmq::test::TempDir temp_{"vmq-download"};
    fs::path dir_ = temp_.path();
    std::optional<vmq::LinkFreePath> folder_;
    std::optional<vmq::StagingFolder> staging_;
    fs::path target_ = dir_ / "sub" / "a.rpa";
    std::string content_;
};

TEST_F(DownloadTest, FileAlreadyInPlaceSendsNoRequest) {
    fs::create_directories(target_.parent_path());
    write_file(target_, content_);
    auto done = run("game.rpa");
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done.value(), content_.size());
    EXPECT_TRUE(site_.requests().empty());
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(progress_.empty());
}

struct ResumeRow {
    const char* name;
    const char* file;                 // which stored file: "game.rpa" honours ranges, "lazy.rpa" does not
    std::optional<size_t> part_bytes; // a part file left with this many correct bytes
    std::optional<std::string> range; // the Range header expected on the first request
    size_t requests;
    std::uint64_t first_done; // the first progress report
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const ResumeRow& row, std::ostream* out) {
    *out << row.name;
}

// Starting points a download meets, and how each must continue.
const ResumeRow kResume[] = {
    {"fresh", "game.rpa", std::nullopt, std::nullopt, 1, 0},
    {"empty_part_counts_as_absent", "game.rpa", 0, std::nullopt, 1, 0},
    {"part_resumed_with_206", "game.rpa", 1000, "bytes=1000-", 1, 1000},
    {"range_ignored_restarts_with_200", "lazy.rpa", 1000, "bytes=1000-", 1, 0},
    {"whole_file_in_part_gets_416_then_full_get", "game.rpa", 300000, "bytes=300000-", 2, 0},
};

class ResumeTable : public DownloadTest, public ::testing::WithParamInterface<ResumeRow> {};

TEST_P(ResumeTable, EndsWithTheRightFile) {
    const ResumeRow& row = GetParam();
    if (row.part_bytes) {
        fs::create_directories(target_.parent_path());
        // A 416 case leaves a part the server cannot extend; its bytes are wrong on purpose.
        write_file(part(), row.requests == 2 ? std::string(*row.part_bytes, 'x')
                                             : content_.substr(0, *row.part_bytes));
    }
    auto done = run(row.file);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done.value(), content_.size());
    EXPECT_TRUE(read_file_if_exists(target_) == content_)
        << "size " << read_file_if_exists(target_).value_or("").size();
    EXPECT_FALSE(fs::exists(part()));

    const auto requests = site_.requests_to(vmq::test::file_path(row.file));
    ASSERT_EQ(requests.size(), row.requests);
    EXPECT_EQ(requests[0].header("Range"), row.range);
    EXPECT_EQ(requests.back().header("Range"), row.requests == 2 ? std::nullopt : row.range);

    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_.front(), row.first_done);
    EXPECT_EQ(progress_.back(), content_.size());
    ASSERT_FALSE(sent_.empty());
    EXPECT_EQ(sent_.back().phase, "verifying");
    EXPECT_EQ(sent_.back().transferred, content_.size() - row.first_done);
}

INSTANTIATE_TEST_SUITE_P(Download, ResumeTable, ::testing::ValuesIn(kResume),
                         [](const ::testing::TestParamInfo<ResumeRow>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(DownloadTest, TotalIsTheExpectedBodyLength) {
    fs::create_directories(target_.parent_path());
    write_file(part(), content_.substr(0, 1000));
    ASSERT_TRUE(run("game.rpa", true).ok());
    EXPECT_EQ(sent_.back().transfer_total, content_.size() - 1000);

    sent_.clear();
    fs::remove(target_);
    ASSERT_TRUE(run("game.rpa", false).ok());
    EXPECT_EQ(sent_.back().transfer_total, content_.size() - 1000) << "left as it was";
}

TEST_F(DownloadTest, ProgressEvery4MiB) {
    content_ = random_bytes(9 * 1024 * 1024 + 5, 9);
    files_->put("big", content_);
    ASSERT_TRUE(run("big").ok());
    ASSERT_EQ(progress_.size(), 4u); // opened, 2 x 4 MiB, end
    EXPECT_EQ(progress_[0], 0u);
    EXPECT_GE(progress_[1], 4u * 1024 * 1024);
    EXPECT_GE(progress_[2], 8u * 1024 * 1024);
    EXPECT_EQ(progress_[3], content_.size());
}

TEST_F(DownloadTest, WrongBytesAreDroppedAndNamed) {
    files_->put("game.rpa", "not the game");
    auto done = run("game.rpa");
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "sha256 mismatch for " + site_.origin() + "/files/game.rpa: got " +
                                digest("not the game") + " want " + digest(content_));
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, CancelDuringBodyKeepsThePart) {
    site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 100000});
    std::thread canceller([this] {
        // Cancel once the bytes before the hold have landed in the part file.
        const auto limit = std::chrono::steady_clock::now() + 10s;
        std::error_code ec;
        for (;;) {
            const auto size = fs::file_size(part(), ec);
            if ((!ec && size >= 100000) || std::chrono::steady_clock::now() > limit)
                break;
            std::this_thread::sleep_for(5ms);
        }
        cancel_ = true;
    });
    auto done = run("game.rpa");
    canceller.join();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "cancelled");
    EXPECT_TRUE(read_file_if_exists(part()) == content_.substr(0, 100000))
        << "size " << read_file_if_exists(part()).value_or("").size();
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, CutBodyKeepsThePartForTheNextAttempt) {
    site_.set_fault("GET", "/files/*", {.truncate = 120000, .times = 1});
    auto cut = run("game.rpa");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().rfind("error reading response body", 0), 0u) << cut.error();
    EXPECT_TRUE(read_file_if_exists(part()) == content_.substr(0, 120000))
        << "size " << read_file_if_exists(part()).value_or("").size();

    auto resumed = run("game.rpa");
    ASSERT_TRUE(resumed.ok()) << resumed.error();
    EXPECT_TRUE(read_file_if_exists(target_) == content_)
        << "size " << read_file_if_exists(target_).value_or("").size();
    EXPECT_EQ(site_.requests().back().header("Range"), "bytes=120000-");
}

TEST_F(DownloadTest, StalledServerTimesOut) {
    site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 5000});
    client_ = vmq::new_download_client({1s});
    std::optional<vmq::Result<std::uint64_t>> ended;
    {
        vmq::test::Watchdog watchdog(site_, 20s);
        ended = run("game.rpa");
        EXPECT_FALSE(watchdog.fired()) << "the download outlived its stall limit";
    }
    const vmq::Result<std::uint64_t>& done = *ended;
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(read_file_if_exists(part()) == content_.substr(0, 5000))
        << "size " << read_file_if_exists(part()).value_or("").size();
    EXPECT_EQ(done.error(), "error reading response body: timed out after 1 s without receiving anything");

    // Silent before its head, the host is named, and the text still says it timed out.
    site_.release();
    site_.set_fault("GET", "/files/*", {.hold = true});
    auto silent = run("game.rpa");
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "error sending request for url (" + site_.origin() +
                                  "/files/game.rpa): timed out after 1 s without receiving anything");
}

// Downloads wait as long as site calls for a silent host: the one figure the README gives.
TEST(DownloadClientOptions, StallLimitIsThirtySeconds) {
    EXPECT_EQ(vmq::DownloadClientOptions{}.stall_timeout, std::chrono::seconds(30));
}

struct OverLongRow {
    const char* name;
    bool endless; // the host keeps sending, with no length; else one byte too many, announced
    bool batch;   // through the batch download instead of the single one
    // The host announces one byte too many, then sends nothing: only its length tells.
    bool silent = false;
};

void PrintTo(const OverLongRow& row, std::ostream* out) {
    *out << row.name;
}

class OverLongTable : public DownloadTest, public ::testing::WithParamInterface<OverLongRow> {};

const OverLongRow kOverLong[] = {
    {"endless", true, false},
    {"endless_in_a_batch", true, true},
    {"one_byte_more", false, false},
    {"one_byte_more_in_a_batch", false, true},
    {"one_byte_more_announced_then_silent", false, false, true},
    {"one_byte_more_announced_then_silent_in_a_batch", false, true, true},
};

// A body longer than the manifest's size fails at the first byte too many (at once
// when its length says so), whatever it would hash to, and leaves no part file.
TEST_P(OverLongTable, FailsAtTheFilesSizeAndLeavesNoPart) {
    const OverLongRow& row = GetParam();
    if (row.endless)
        site_.set_fault("GET", "/files/*", {.endless = true});
    else
        files_->put("game.rpa", content_ + "x");
    if (row.silent) {
        site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 0});
        // Short, so that a download that waits for the body fails here, not at the watchdog.
        client_ = vmq::new_download_client({2s});
    }
    vmq::test::Watchdog watchdog(site_, 20s);
    const auto started = std::chrono::steady_clock::now();
    vmq::Result<std::uint64_t> single = std::uint64_t{0};
    vmq::Result<void> batch = vmq::ok();
    if (row.batch)
        batch = vmq::download_files({job("game.rpa", digest(content_))}, 24, nullptr);
    else
        single = run("game.rpa");
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::string error =
        row.batch ? (batch.ok() ? "" : batch.error()) : (single.ok() ? "" : single.error());
    const std::uint64_t received = tracker_->transferred;
    std::printf("%s: failed after %.0f ms, %llu bytes received, part %s\n", row.name, took,
                static_cast<unsigned long long>(received), fs::exists(part()) ? "left" : "removed");

    EXPECT_EQ(error, "error reading response body: the reply is longer than the file's 300000 bytes (" +
                         site_.origin() + "/files/game.rpa)");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_LE(received, content_.size());
    EXPECT_LT(took, 5000);
}

INSTANTIATE_TEST_SUITE_P(Download, OverLongTable, ::testing::ValuesIn(kOverLong),
                         [](const ::testing::TestParamInfo<OverLongRow>& row) {
                             return std::string(row.param.name);
                         });

// A part file longer than the file (left by a host that kept sending) cannot be
// resumed: it goes, and the file comes whole.
// The hashes of a batch are checked beside its transfers: a file with the wrong
// bytes fails the batch by its name, and every other file is either in place,
// verified and reported, or not there at all; none is reported and missing.
TEST_F(DownloadTest, BatchWithOneWrongFileKeepsWhatVerified) {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    for (int i = 0; i < 12; ++i) {
        names.push_back("file" + std::to_string(i) + ".rpa");
        contents.push_back(random_bytes(200000 + i, static_cast<unsigned>(100 + i)));
        files_->put(names.back(), contents.back());
    }
    std::vector<std::optional<vmq::FileIdentity>> identities(names.size());
    std::vector<vmq::DownloadJob> jobs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        jobs.push_back(job(names[i], i == 5 ? digest(content_) : digest(contents[i])));
        aim(jobs.back(), dir_ / "batch" / names[i]);
        jobs.back().size = contents[i].size();
        jobs.back().verified = &identities[i];
    }
    std::vector<std::size_t> reported;
    auto batch = vmq::download_files(jobs, 24, [&](std::size_t i) { reported.push_back(i); });

    ASSERT_FALSE(batch.ok());
    EXPECT_NE(batch.error().find("sha256 mismatch for " + site_.origin() + "/files/file5.rpa"),
              std::string::npos)
        << batch.error();
    EXPECT_FALSE(fs::exists(jobs[5].target));
    EXPECT_FALSE(fs::exists(staging_->path() / jobs[5].part));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == 5)
            continue;
        const bool was_reported = std::find(reported.begin(), reported.end(), i) != reported.end();
        const auto held = read_file_if_exists(jobs[i].target);
        EXPECT_EQ(held.has_value(), was_reported) << names[i];
        if (held) {
            EXPECT_EQ(*held, contents[i]) << names[i];
            EXPECT_EQ(identities[i], vmq::file_identity(jobs[i].target)) << names[i];
        }
    }
}

TEST_F(DownloadTest, PartLongerThanTheFileIsDropped) {
    fs::create_directories(target_.parent_path());
    write_file(part(), content_ + std::string(1000, 'x'));
    auto done = run("game.rpa");
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(read_file_if_exists(target_) == content_);
    EXPECT_EQ(site_.requests().back().header("Range"), std::nullopt);
}

// Failures before any body: texts name the address, never its signature.
TEST_F(DownloadTest, FailuresNeverQuoteTheSignature) {
    auto missing = run("absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "HTTP status client error (404 Not Found) for url (" + site_.origin() + "/files/absent)");

    site_.set_fault("GET", "/files/*", {.status = 503});
    auto unavailable = run("game.rpa");
    ASSERT_FALSE(unavailable.ok());
    EXPECT_EQ(unavailable.error(), "HTTP status server error (503 Service Unavailable) for url (" +
                                       site_.origin() + "/files/game.rpa)");

    const std::string closed = "http://127.0.0.1:1/files/x?signature=s3cr3t";
    vmq::DownloadJob unreachable{closed, target_, digest(content_), 1, client_, cancel_, *tracker_};
    aim(unreachable, target_);
    auto refused = vmq::download_file(unreachable, false, nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "error sending request for url (http://127.0.0.1:1/files/x)");
}

// The transfer loop refuses to start a transfer: the single download and the batch
// fail at once with libcurl's words, instead of waiting for the stall limit or for ever.
TEST_F(DownloadTest, TransferThatCannotStartFailsAtOnce) {
    struct Refuse {
        Refuse() {
            vmq::transfer::set_add_handle_for_testing([](CURLM*, CURL*) { return CURLM_INTERNAL_ERROR; });
        }
        ~Refuse() { vmq::transfer::set_add_handle_for_testing(nullptr); }
    } refuse;
    const std::string words = curl_multi_strerror(CURLM_INTERNAL_ERROR);
    // A cancel after the watchdog's time ends a loop that would otherwise never return.
    std::thread watchdog([this] {
        for (int i = 0; i < 200 && !cancel_; ++i)
            std::this_thread::sleep_for(50ms);
        cancel_ = true;
    });
    const auto started = std::chrono::steady_clock::now();
    auto single = run("game.rpa");
    std::vector<vmq::DownloadJob> jobs;
    for (const char* name : {"game.rpa", "lazy.rpa"}) {
        jobs.push_back(job(name, digest(content_)));
        aim(jobs.back(), dir_ / name);
    }
    auto batch = vmq::download_files(jobs, 24, nullptr);
    const auto took = std::chrono::steady_clock::now() - started;
    cancel_ = true;
    watchdog.join();

    ASSERT_FALSE(single.ok());
    EXPECT_NE(single.error().find(words), std::string::npos) << single.error();
    EXPECT_EQ(single.error().find("s3cr3t"), std::string::npos) << single.error();
    ASSERT_FALSE(batch.ok());
    EXPECT_NE(batch.error().find(words), std::string::npos) << batch.error();
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(site_.requests().empty());
}

} // namespace
