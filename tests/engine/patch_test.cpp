/*
 * Rebuilds a new file from an old one plus a zstd patch by two routes: apply_patch gets the whole
 * patch from memory, while decode_received_patch pulls it from a channel, bounds the output and
 * compares its hash. The fixture writes both files to a temporary folder and keeps the patch in
 * memory, so each test can cut, extend or replace it. The channel route has three outcomes the
 * tests keep apart: an error, a finished decode with another hash (false), and a match (true).
 */
#include "engine/hash.h"
#include "engine/patch.h"
#include "support/test_files.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <thread>
#include <vector>
#include <zstd_errors.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes read_file(const fs::path& p) {
    return bytes(vmq::test::read_file(p));
}

void write_file(const fs::path& p, const Bytes& b) {
    vmq::test::write_file(p, std::string(b.begin(), b.end()));
}

Bytes random_bytes(size_t n, unsigned seed) {
    return bytes(vmq::test::random_bytes(n, seed));
}

// Patches are made by the real zstd tool, as the site makes them.
class PatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = random_bytes(3 * 1024 * 1024 + 17, 1);
        new_ = old_;
        // A changed middle, a changed tail and growth: decoding must use the prefix and emit
        // more than one 1 MiB buffer.
        const Bytes fresh = random_bytes(70000, 2);
        // The old file has 3145745 bytes. The 70000 fresh bytes replace offsets 1000000 to 1069999
        // and are then appended as well, so the new file has 3215745.
        std::copy(fresh.begin(), fresh.end(), new_.begin() + 1000000);
        new_.insert(new_.end(), fresh.begin(), fresh.end());
        write_file(dir_ / "old", old_);
        write_file(dir_ / "new", new_);
        patch_ = make_patch(dir_ / "old", dir_ / "new");
    }

    Bytes make_patch(const fs::path& from, const fs::path& to) {
        const fs::path out = dir_ / "patch.zst";
        // The window of 2^31 bytes lets matches reach back over the whole old file. The -f flag
        // matters because a second call in the same test writes over patch.zst.
        const std::string cmd = "zstd -q -f --long=31 --patch-from='" + from.string() + "' '" + to.string() +
                                "' -o '" + out.string() + "'";
        // An ASSERT macro would not compile here: it returns void, and this function returns the
        // patch.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return read_file(out);
    }

    // The patch as the update receives it: sent in pieces from another thread,
    // decoded from the channel with the output's size as its bound.
    vmq::Result<bool> decode(const fs::path& reference, const Bytes& patch, const std::string& expected,
                             std::uint64_t max_output = UINT64_MAX) {
        // The channel is given 256 KiB and the pieces are 64 KiB, so a larger patch has to be sent
        // while the decoder is receiving.
        vmq::ByteChannel channel(256 * 1024);
        std::atomic<bool> cancel{false};
        std::thread sending([&] {
            vmq::ChannelSender sender(channel, &cancel);
            for (size_t at = 0; at < patch.size(); at += 65536) {
                if (!sender.send(std::span(patch).subspan(at, std::min<size_t>(65536, patch.size() - at))))
                    break;
            }
        });
        vmq::ChannelReceiver receiver(channel, &cancel);
        auto matches =
            vmq::decode_received_patch(reference, dir_ / "out", max_output, expected, receiver, cancel);
        // Stopping comes before the join because a decoder that gave up early leaves data unread.
        // A sender still waiting for room would otherwise never return, and the join would hang.
        // The join in turn keeps channel, cancel and patch alive until the thread has finished
        // with them.
        receiver.stop();
        sending.join();
        return matches;
    }

    std::string digest_of(const Bytes& b) {
        write_file(dir_ / "digest-input", b);
        return vmq::sha256_file(dir_ / "digest-input").value();
    }

    vmq::test::TempDir temp_{"vmq-patch"};
    // Declared after temp_ because members are initialised in declaration order and this one reads
    // temp_'s path.
    fs::path dir_ = temp_.path();
    Bytes old_, new_, patch_;
};

TEST_F(PatchTest, GoodPatchRebuildsTheNewFile) {
    // Random bytes do not compress, so a patch that ignored the old file would be near 3.2 MB. One
    // that uses it needs little more than the 70000 fresh bytes.
    ASSERT_LT(patch_.size(), 200000u) << "the patch should reference the old file";
    auto applied = vmq::apply_patch(dir_ / "old", patch_, dir_ / "out");
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_TRUE(read_file(dir_ / "out") == new_);
}

TEST_F(PatchTest, OutputIsTruncatedFirst) {
    // At 8 MiB the stale file is longer than the new one, so without truncation a tail of x bytes
    // would remain after the rebuilt content.
    write_file(dir_ / "out", Bytes(8 * 1024 * 1024, 'x'));
    ASSERT_TRUE(vmq::apply_patch(dir_ / "old", patch_, dir_ / "out").ok());
    EXPECT_TRUE(read_file(dir_ / "out") == new_);
}

TEST_F(PatchTest, JobComparesTheOutputHash) {
    auto good = decode(dir_ / "old", patch_, digest_of(new_));
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_TRUE(good.value());

    // A patch that decodes properly to something other than the expected hash is a false value,
    // not an error.
    auto other = decode(dir_ / "old", patch_, digest_of(old_));
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_FALSE(other.value());
}

TEST_F(PatchTest, WrongOldFileNeverYieldsTheNewFile) {
    write_file(dir_ / "other", random_bytes(old_.size(), 3));
    auto job = decode(dir_ / "other", patch_, digest_of(new_));
    // Decoding against the wrong bytes may fail inside zstd or run to its end with wrong output.
    // Both are accepted; a matching hash is not.
    if (job.ok())
        EXPECT_FALSE(job.value());
    else
        EXPECT_EQ(job.error().rfind("zstd: ", 0), 0u) << job.error();
}

TEST_F(PatchTest, TruncatedAndEmptyPatchesAreReported) {
    const Bytes cut(patch_.begin(), patch_.begin() + static_cast<long>(patch_.size() / 2));
    // An empty patch gets the same error as one cut in half: no input at all also means the frame
    // never ended.
    for (const Bytes& patch : {cut, Bytes{}}) {
        auto applied = vmq::apply_patch(dir_ / "old", patch, dir_ / "out");
        ASSERT_FALSE(applied.ok()) << "patch of " << patch.size() << " bytes";
        EXPECT_EQ(applied.error(), "zstd: patch ended mid-frame (truncated)");
    }
}

TEST_F(PatchTest, TruncatedPatchKeepsWhatWasDecoded) {
    // With only the last 10 bytes missing, most of the output has been produced by the time the
    // error appears. It stays on disk and must be an exact beginning of the new file.
    const Bytes cut(patch_.begin(), patch_.end() - 10);
    ASSERT_FALSE(vmq::apply_patch(dir_ / "old", cut, dir_ / "out").ok());
    const Bytes partial = read_file(dir_ / "out");
    ASSERT_GT(partial.size(), 0u);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), new_.begin()));
}

TEST_F(PatchTest, GarbageAfterTheFrameIsIgnored) {
    Bytes patch = patch_;
    const Bytes junk = random_bytes(4096, 4);
    patch.insert(patch.end(), junk.begin(), junk.end());
    auto job = decode(dir_ / "old", patch, digest_of(new_));
    ASSERT_TRUE(job.ok()) << job.error();
    EXPECT_TRUE(job.value());
}

// A small patch can expand to any size: the output stops at the file's size from
// the manifest instead of filling the disk.
TEST_F(PatchTest, OutputPastTheFilesSizeIsRefused) {
    auto exact = decode(dir_ / "old", patch_, digest_of(new_), new_.size());
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_TRUE(exact.value());
    // The bound is inclusive: 3215745 bytes pass above, while a bound of 3215744 fails on the one
    // byte too many.
    auto over = decode(dir_ / "old", patch_, digest_of(new_), new_.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(),
              "the patched file is longer than its " + std::to_string(new_.size() - 1) + " bytes");
}

// A decoder that fails at once lets its receiver go instead of leaving it waiting
// on a full feed.
TEST_F(PatchTest, FailedDecoderLetsTheReceiverGo) {
    // This sends 4 MiB, sixteen times the channel's 256 KiB, so the sender cannot finish unless it
    // is released. The error expected is the one for the absent old file, not a complaint about
    // the patch bytes.
    auto missing = decode(dir_ / "absent", Bytes(4 << 20, 'x'), digest_of(new_));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(PatchTest, MissingOldFileCreatesNoOutput) {
    auto applied = vmq::apply_patch(dir_ / "absent", patch_, dir_ / "out");
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(PatchTest, EmptyOldFileIsAnEmptyPrefix) {
    write_file(dir_ / "empty", {});
    // With nothing to refer to, the patch has to carry the whole new file. The fixture's patch_ is
    // a copy in memory, so overwriting patch.zst does not change it.
    const Bytes patch = make_patch(dir_ / "empty", dir_ / "new");
    auto applied = vmq::apply_patch(dir_ / "empty", patch, dir_ / "out");
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_TRUE(read_file(dir_ / "out") == new_);
}

TEST_F(PatchTest, UnwritableOutputGivesTheOpenError) {
    auto applied = vmq::apply_patch(dir_ / "old", patch_, dir_ / "no-such-folder" / "out");
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), "No such file or directory (os error 2)");
}

TEST(ZstdError, NamesTheCode) {
    // zstd functions report failure as a negated error code cast to size_t, which this cast
    // reproduces.
    EXPECT_EQ(vmq::zstd_error(static_cast<size_t>(-ZSTD_error_corruption_detected)),
              "zstd: Data corruption detected");
}

} // namespace
