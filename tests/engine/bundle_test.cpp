// The bundle stream reader over streams written by tests/fixtures/make_bundle.py,
// whole, cut short, or with hostile records.

#include "engine/bundle.h"
#include "engine/hash.h"
#include "support/test_files.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::read_file;

// Typed as uint64_t so that sums with it match the byte totals the progress hook reports.
constexpr uint64_t MiB = uint64_t{1} << 20;

// Feeds generated streams straight into a BundleWriter, with no site involved. A test calls make()
// for the stream, requests() for what to ask for, and run() to feed it and collect the results and
// hook calls. make() must come before requests(), which takes the sizes from it.
class BundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // GoogleTest puts a slash into the names of parameterised tests, which would otherwise
        // turn into a nested folder.
        for (char& c : name) {
            if (c == '/')
                c = '-';
        }
        // Each test has a folder of its own, so tests run in parallel do not meet, and the removal
        // clears what an aborted run left behind.
        root_ = fs::path(VMQ_BINARY_DIR) / "test-work" / "bundle" / name;
        fs::remove_all(root_);
        folder_ = root_ / "install";
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the generator; answers the stream and the SHA-256 of each record by path
    // (its size goes to `sizes_`).
    std::string make(const std::string& args, std::map<std::string, std::string>* hashes = nullptr) {
        const fs::path out = root_ / "stream.bin";
        // The arguments go through the shell unquoted, so a caller must quote an entry that holds
        // a backslash or a #.
        const std::string cmd = "python3 '" + std::string(VMQ_SOURCE_DIR) +
                                "/tests/fixtures/make_bundle.py' '" + out.string() + "' " + args;
        FILE* p = ::popen(cmd.c_str(), "r");
        EXPECT_NE(p, nullptr);
        std::string printed;
        char buf[4096];
        // The output is read to its end before pclose, so the generator cannot block on a full
        // pipe while it is being waited for.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            printed.append(buf, n);
        EXPECT_EQ(::pclose(p), 0) << cmd;
        std::istringstream lines(printed);
        std::string path;
        std::string sha;
        uint64_t size = 0;
        // Reads "path hash size" triples split at whitespace, so this works only for paths without
        // spaces. sizes_ keeps entries from earlier calls, and a repeated path takes the latest
        // size.
        while (lines >> path >> sha >> size) {
            sizes_[path] = size;
            if (hashes)
                (*hashes)[path] = sha;
        }
        return read_file(out);
    }

    // The map yields paths in sorted order, not stream order, so the writer has to match records
    // by path. at() throws for a path that make() has not seen.
    std::vector<vmq::BundleRequest> requests(const std::map<std::string, std::string>& hashes) {
        std::vector<vmq::BundleRequest> out;
        for (const auto& [path, sha] : hashes)
            out.push_back({path, sha, sizes_.at(path)});
        return out;
    }

    // Keeps the result of the last feed apart from that of finish(), because a stream that is cut
    // short feeds well and fails only at the end.
    struct Outcome {
        vmq::Result<void> fed;
        vmq::Result<std::vector<std::string>> finished;
        std::vector<uint64_t> events;
        std::vector<std::vector<std::string>> checkpoints;
    };

    Outcome run(const std::string& stream, const std::vector<vmq::BundleRequest>& requested,
                size_t chunk = 65536, uint64_t done = 0) {
        // fed starts as ok, so an empty stream skips the loop and goes directly to finish().
        Outcome o{vmq::ok(), std::vector<std::string>{}, {}, {}};
        vmq::BundleHooks hooks{[&](uint64_t d) { o.events.push_back(d); },
                               [&](const std::vector<std::string>& r) { o.checkpoints.push_back(r); }};
        vmq::BundleWriter writer(folder_, requested, done, &cancel_, hooks);
        // Stops at the first refused piece. The last piece may be shorter: 10 bytes in chunks of 4
        // go in as 4, 4 and 2.
        for (size_t at = 0; at < stream.size() && o.fed.ok(); at += chunk) {
            const size_t n = std::min(chunk, stream.size() - at);
            o.fed = writer.feed({reinterpret_cast<const unsigned char*>(stream.data()) + at, n});
        }
        // Called even after a failed feed; the writer then answers with the same error again.
        o.finished = writer.finish();
        return o;
    }

    fs::path root_;
    fs::path folder_;
    std::atomic<bool> cancel_{false};
    std::map<std::string, uint64_t> sizes_;
};

// The body arrives in pieces of any size (the install hands over 1 MiB blocks);
// progress within a record still comes exactly at its 4 MiB marks.
TEST_F(BundleTest, WritesEachRecordHashedWithProgressPerFileAndPer4MiB) {
    std::map<std::string, std::string> hashes;
    const std::string stream = make("a.txt:5 empty:0 big/ten.bin:10485760", &hashes);
    for (size_t chunk : {size_t{65536}, size_t{MiB}, size_t{3 * MiB + 7}}) {
        // This removes the install folder itself as well, so the writer has to create it along
        // with big/.
        fs::remove_all(folder_);
        Outcome o = run(stream, requests(hashes), chunk, 100);
        ASSERT_TRUE(o.fed.ok()) << o.fed.error();
        ASSERT_TRUE(o.finished.ok()) << o.finished.error();
        EXPECT_EQ(*o.finished, (std::vector<std::string>{"a.txt", "empty", "big/ten.bin"}));
        for (const auto& [path, sha] : hashes)
            EXPECT_EQ(*vmq::sha256_file(folder_ / path), sha) << path;
        // The count starts at the 100 passed in: a.txt makes it 105, the empty file reports 105
        // again, and the 10 MiB file reports at 4 and 8 MiB and at its end.
        EXPECT_EQ(o.events, (std::vector<uint64_t>{105, 105, 105 + 4 * MiB, 105 + 8 * MiB, 105 + 10 * MiB}))
            << "chunk " << chunk;
        // About 10 MiB of records stay below the 64 MiB that bring a checkpoint.
        EXPECT_TRUE(o.checkpoints.empty());
    }
}

TEST_F(BundleTest, ResultDoesNotDependOnHowTheBodyIsChunked) {
    std::map<std::string, std::string> hashes;
    const std::string stream = make("one.txt:70 dir/two.txt:3 three:0", &hashes);
    // The small sizes split the length, path and size fields across feeds, while 4096 delivers the
    // whole 136-byte stream in one.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{13}, size_t{4096}}) {
        fs::remove_all(folder_);
        Outcome o = run(stream, requests(hashes), chunk);
        ASSERT_TRUE(o.finished.ok()) << "chunk " << chunk << ": " << o.finished.error();
        EXPECT_EQ(*o.finished, (std::vector<std::string>{"one.txt", "dir/two.txt", "three"})) << chunk;
        for (const auto& [path, sha] : hashes)
            EXPECT_EQ(*vmq::sha256_file(folder_ / path), sha) << path << " chunk " << chunk;
    }
}

// Records: a.txt (4 + 5 + 8 + 5 = 22 bytes), b.txt (4 + 5 + 8 + 300 = 317 bytes),
// then the end record.
TEST_F(BundleTest, StreamCutShortFailsWithWhereItStopped) {
    // a.txt has its length in bytes 0 to 3, its path up to 8, its size up to 16 and its content up
    // to 21. So 2 cuts the length, 6 the path, 12 the size and 19 the content. 22 and 339 fall
    // exactly behind a record, where the next length is missing, and 341 lies inside the end
    // record.
    const struct {
        int cut;
        const char* error;
    } cases[] = {
        {0, "unexpected end of file"},     {2, "unexpected end of file"},    {6, "early eof"},
        {12, "unexpected end of file"},    {19, "unexpected end of stream"}, {22, "unexpected end of file"},
        {200, "unexpected end of stream"}, {339, "unexpected end of file"},  {341, "unexpected end of file"},
    };
    std::map<std::string, std::string> hashes;
    // This uncut run only supplies the hashes; the cut streams below are made without collecting
    // them.
    make("a.txt:5 b.txt:300", &hashes);
    for (const auto& c : cases) {
        const std::string stream = make("--cut " + std::to_string(c.cut) + " a.txt:5 b.txt:300");
        Outcome o = run(stream, requests(hashes));
        // A feed cannot know that no more bytes will follow, so the shortage shows only in
        // finish().
        ASSERT_TRUE(o.fed.ok()) << c.cut;
        ASSERT_FALSE(o.finished.ok()) << c.cut;
        EXPECT_EQ(o.finished.error(), c.error) << "cut at " << c.cut;
    }
}

TEST_F(BundleTest, RequestedPathNeverDeliveredFailsTheBundle) {
    std::map<std::string, std::string> hashes;
    const std::string stream = make("a.txt:5", &hashes);
    std::vector<vmq::BundleRequest> requested = requests(hashes);
    // Added by hand, because the generator never made c.txt and requests() could not look up its
    // size.
    requested.push_back({"c.txt", std::string(64, '0'), 3});
    Outcome o = run(stream, requested);
    ASSERT_TRUE(o.fed.ok());
    ASSERT_FALSE(o.finished.ok());
    EXPECT_EQ(o.finished.error(), "bundle did not deliver c.txt");
    EXPECT_EQ(o.finished.error().find("cancelled"), std::string::npos);
}

TEST_F(BundleTest, RefusesAHugePathLengthBeforeReadingThePath) {
    // 4294967295 is the largest value the four-byte length can hold; both must fail on the length
    // alone, as no path follows that could satisfy them.
    for (const char* length : {"4097", "4294967295"}) {
        // The quotes matter: a word that begins with # would start a shell comment and the entry
        // would be lost.
        Outcome o = run(make(std::string("--no-end '#len=") + length + "'"), {});
        ASSERT_FALSE(o.fed.ok()) << length;
        EXPECT_EQ(o.fed.error(), "path too long in stream");
        EXPECT_EQ(o.finished.error(), "path too long in stream");
    }
}

TEST_F(BundleTest, RefusesRecordsWhosePathIsUnsafeOrNotUtf8) {
    // The entries carry their own shell quotes. The last one has printf emit the byte 0xFF, which
    // cannot occur in UTF-8.
    const struct {
        const char* entry;
        const char* error;
    } cases[] = {
        {"'../x:3'", "unsafe path ../x"},   {"'a/../../x:3'", "unsafe path a/../../x"},
        {"'/x:3'", "unsafe path /x"},       {"'C:x:3'", "unsafe path C:x"},
        {"'..\\x:3'", "unsafe path ..\\x"}, {"\"$(printf 'bad\\377:3')\"", "bad path in stream"},
    };
    for (const auto& c : cases) {
        const std::string stream = make(c.entry);
        // Nothing is requested, yet the error speaks of the path itself, so the path is checked
        // before the list of requests.
        Outcome o = run(stream, {});
        ASSERT_FALSE(o.fed.ok()) << c.entry;
        EXPECT_EQ(o.fed.error(), c.error) << c.entry;
        EXPECT_FALSE(fs::exists(root_ / "x")) << c.entry;
    }
}

TEST_F(BundleTest, HashMismatchFailsAndLeavesTheFileForTheFallback) {
    const std::string stream = make("a.txt:5");
    // The size agrees with the record, so it passes the header check and fails only once all 5
    // bytes are written and hashed.
    Outcome o = run(stream, {{"a.txt", std::string(64, 'a'), 5}});
    ASSERT_FALSE(o.fed.ok());
    EXPECT_EQ(o.fed.error(), "sha256 mismatch for a.txt");
    EXPECT_EQ(fs::file_size(folder_ / "a.txt"), 5u);
}

// A record nobody asked for could overwrite a verified file under another
// spelling of its path; it is refused before anything is written.
TEST_F(BundleTest, UnrequestedRecordIsRefused) {
    std::map<std::string, std::string> hashes;
    // The second record spells the first one's path with a backslash; the single quotes keep the
    // shell from removing it.
    const std::string stream = make("game/x.rpa:5 'game\\x.rpa:7' extra.txt:7", &hashes);
    Outcome o = run(stream, {{"game/x.rpa", hashes["game/x.rpa"], 5}});
    ASSERT_FALSE(o.fed.ok());
    EXPECT_EQ(o.fed.error(), "unrequested path game\\x.rpa");
    EXPECT_EQ(*vmq::sha256_file(folder_ / "game/x.rpa"), hashes["game/x.rpa"]);
    EXPECT_FALSE(fs::exists(folder_ / "extra.txt"));
}

// A record must bring exactly the bytes its entry lists: one that claims more or
// fewer is refused at its header, before its file is created, and progress never
// counts beyond what was asked for.
TEST_F(BundleTest, RecordWhoseSizeDiffersFromItsEntryIsRefusedAtItsHeader) {
    // The number before the slash is the listed size, the one after it the size the header claims.
    // 1099511627776 is 2^40, far more than could be written in a test.
    const struct {
        const char* entry;
        const char* error;
    } cases[] = {
        {"a.txt:10/1099511627776",
         "size mismatch for a.txt: the stream sends 1099511627776 bytes, 10 expected"},
        {"a.txt:10/9", "size mismatch for a.txt: the stream sends 9 bytes, 10 expected"},
    };
    std::map<std::string, std::string> hashes;
    make("a.txt:10", &hashes);
    for (const auto& c : cases) {
        Outcome o = run(make(c.entry), requests(hashes), 65536, 100);
        ASSERT_FALSE(o.fed.ok()) << c.entry;
        EXPECT_EQ(o.fed.error(), c.error);
        EXPECT_FALSE(fs::exists(folder_ / "a.txt")) << c.entry;
        EXPECT_TRUE(o.events.empty()) << c.entry;
    }
}

// Each path comes once: a second record of it is refused at its header, so a
// stream that sends its records again ends there, and the verified file stays.
TEST_F(BundleTest, RepeatedRecordFailsTheBundle) {
    std::map<std::string, std::string> hashes;
    const std::string stream = make("a.txt:10 a.txt:10", &hashes);
    Outcome o = run(stream, requests(hashes), 65536, 100);
    ASSERT_FALSE(o.fed.ok());
    EXPECT_EQ(o.fed.error(), "repeated path in stream: a.txt");
    // Only the first record counts: 100 + 10 = 110, with no second event for the repeat.
    EXPECT_EQ(o.events, (std::vector<uint64_t>{110}));
    EXPECT_EQ(*vmq::sha256_file(folder_ / "a.txt"), hashes["a.txt"]);
    // Length field, path, size field, content and end record make 31 bytes, while the stream with
    // the repeated record has 58.
    EXPECT_EQ(vmq::bundle_length_bound(requests(hashes)), 4u + 5 + 8 + 10 + 4);
}

TEST_F(BundleTest, ExistingFileIsTruncated) {
    std::map<std::string, std::string> hashes;
    const std::string stream = make("a.txt:5", &hashes);
    // The old content is 25 bytes long. Without truncation 20 of them would remain behind the 5
    // new ones and the hash would differ.
    std::ofstream(folder_ / "a.txt") << "a much longer old content";
    Outcome o = run(stream, requests(hashes));
    ASSERT_TRUE(o.finished.ok()) << o.finished.error();
    EXPECT_EQ(*vmq::sha256_file(folder_ / "a.txt"), hashes["a.txt"]);
}

TEST_F(BundleTest, CancelStopsAtTheNextChunk) {
    std::map<std::string, std::string> hashes;
    const std::string stream = make("a.txt:100000", &hashes);
    const auto requested = requests(hashes);
    vmq::BundleWriter writer(folder_, requested, 0, &cancel_, {});
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    // The record's header takes 17 bytes, so this feed ends inside the content, with 49,983 of
    // 100,000 bytes delivered.
    ASSERT_TRUE(writer.feed({bytes, 50000}).ok());
    cancel_ = true;
    vmq::Result<void> r = writer.feed({bytes + 50000, stream.size() - 50000});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_EQ(writer.finish().error(), "cancelled");
}

TEST_F(BundleTest, CheckpointAfterEvery64MiBOfRecords) {
    std::map<std::string, std::string> hashes;
    // Each of the first four records is 16 MiB, so the fourth reaches 64 MiB exactly. The 10 bytes
    // of r5 bring no second checkpoint, not even at the end.
    const std::string stream = make("r1:16777216 r2:16777216 r3:16777216 r4:16777216 r5:10", &hashes);
    Outcome o = run(stream, requests(hashes));
    ASSERT_TRUE(o.finished.ok()) << o.finished.error();
    ASSERT_EQ(o.checkpoints.size(), 1u);
    EXPECT_EQ(o.checkpoints[0], (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
}

TEST_F(BundleTest, BytesAfterTheEndRecordAreIgnored) {
    std::map<std::string, std::string> hashes;
    std::string stream = make("a.txt:5", &hashes);
    stream += "trailing bytes that are not a record";
    // Chunks of 3 make most of the trailing text arrive in feeds of its own after the end record,
    // and those must succeed too.
    Outcome o = run(stream, requests(hashes), 3);
    ASSERT_TRUE(o.fed.ok()) << o.fed.error();
    ASSERT_TRUE(o.finished.ok()) << o.finished.error();
    EXPECT_FALSE(fs::exists(folder_ / "trailing bytes"));
}

} // namespace
