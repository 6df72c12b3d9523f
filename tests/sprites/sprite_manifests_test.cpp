// The published sprite manifest against the fake site, its stored copy, and the
// local manifest.

#include "fake_site/fake_site.h"
#include "sprites/sprite_manifests.h"
#include "support/test_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace vmq {
namespace {

using test::api_path;
using test::Reply;
using test::write_file;

using Answer = std::optional<std::string>;

// Checks how the published manifest travels from the site through decoding into a stored copy, and
// when that copy answers instead. Tests set the next reply with answer(), fetch through get() and
// look at the file through stored(), so the answer and the copy are compared separately. The route
// and answer() share reply_ under the mutex. SetUp logs in and empties the folder, so a test that
// needs a copy must first fetch one.
class SpriteManifestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        data_ = fs::path(VMQ_BINARY_DIR) / "test-work" / (std::string("manifests-") + info->name());
        fs::remove_all(data_);
        app.data_dir = data_;
        app.site_origin = site.origin();
        state.token.value = "token-1";
        // The route reads reply_ at each request, so a later answer() takes effect without
        // registering the route again.
        site.route("GET", api_path("/sprites"), [this](const test::Call&) {
            std::lock_guard lock(mutex_);
            return reply_;
        });
    }
    void TearDown() override { fs::remove_all(data_); }

    void answer(Reply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    // A failure becomes the text "<failed>", which keeps it apart from nullopt, the valid answer
    // when there is no manifest.
    Answer get(const std::string& slug = "demo") {
        auto got = sprite_published_get(app, state, slug, "pc");
        EXPECT_TRUE(got.ok()) << got.error();
        return got.ok() ? got.value() : Answer("<failed>");
    }
    Answer stored(const std::string& slug = "demo") { return read_published_manifest(data_, slug); }

    test::FakeSite site;
    App app;
    AppState state;
    fs::path data_;
    std::mutex mutex_;
    Reply reply_ = Reply::json(R"({"characters":[]})");
};

TEST_F(SpriteManifestsTest, PublishedManifestIsAnsweredAndKept) {
    EXPECT_EQ(get(), R"({"characters":[]})");
    EXPECT_EQ(stored(), R"({"characters":[]})");
    const auto sent = site.requests_to(api_path("/sprites"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query(), "slug=demo&platform=pc");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer token-1");
    // An empty body is a text too.
    answer(Reply::json(""));
    // Comparing with "" also rules out nullopt, since an empty optional equals no text.
    EXPECT_EQ(get(), "");
    EXPECT_EQ(stored(), "");
}

// Without a session, and when the site fails, the copy answers and stays.
TEST_F(SpriteManifestsTest, FallsBackToTheCopy) {
    // This fetch leaves the copy that the rest of the test falls back to.
    ASSERT_EQ(get(), R"({"characters":[]})");
    // The failing reply has a different body, so the answer shows that the copy was used and not
    // the error's text.
    answer(Reply::json("{}", 500));
    EXPECT_EQ(get(), R"({"characters":[]})");
    site.set_fault("GET", api_path("/sprites"), {.close = true});
    EXPECT_EQ(get(), R"({"characters":[]})");
    site.clear_faults();
    state.token.value.reset();
    // Earlier fetches are forgotten, so the empty list below speaks only for the fetch without a
    // session.
    site.clear_requests();
    EXPECT_EQ(get(), R"({"characters":[]})");
    EXPECT_TRUE(site.requests_to(api_path("/sprites")).empty());
    EXPECT_EQ(stored(), R"({"characters":[]})");
}

// 403 and 404 mean nothing is published: null, and the copy goes.
TEST_F(SpriteManifestsTest, NothingPublishedDeletesTheCopy) {
    for (const int status : {404, 403}) {
        // Each round publishes again, so the second status also has a copy to delete.
        answer(Reply::json(R"({"v":1})"));
        ASSERT_EQ(get(), R"({"v":1})");
        answer(Reply::json(R"({"code":"none"})", status));
        EXPECT_EQ(get(), std::nullopt) << status;
        EXPECT_EQ(stored(), std::nullopt) << status;
    }
    // Without a token only a copy could answer, so null confirms that it is gone.
    state.token.value.reset();
    EXPECT_EQ(get(), std::nullopt);
    EXPECT_EQ(get("other"), std::nullopt);
}

TEST_F(SpriteManifestsTest, CharsetsAndByteOrderMarks) {
    // The body holds the bytes as sent, the text the UTF-8 expected both in the answer and on
    // disk. A byte order mark wins over the named charset and is dropped: ff fe 22 00 e9 00 22 00
    // reads as UTF-16 and gives "é" in quotes, despite charset=utf-8. Those bodies pass their
    // length of 8 because a NUL would end the literal early. An unknown charset is read as UTF-8,
    // and an invalid byte becomes U+FFFD. The last literals are split because b would otherwise
    // count as a hex digit of the escape.
    struct Row {
        std::string content_type;
        std::string body;
        std::string text;
    } rows[] = {
        {"application/json; charset=ISO-8859-1", "\"caf\xe9\"", "\"caf\u00e9\""},
        {"application/json;charset=\"iso-8859-1\"", "\xe9", "\u00e9"},
        {"application/json", "\xef\xbb\xbf\"\u00e9\"", "\"\u00e9\""},
        {"application/json; charset=utf-8", std::string("\xff\xfe\"\0\xe9\0\"\0", 8), "\"\u00e9\""},
        {"application/json; charset=iso-8859-1", std::string("\xfe\xff\0\"\0\xe9\0\"", 8), "\"\u00e9\""},
        {"application/json; charset=no-such-charset", "\"\u00e9\"", "\"\u00e9\""},
        {"text/plain",
         "a\xff"
         "b",
         "a\ufffd"
         "b"},
    };
    for (const Row& row : rows) {
        answer(Reply{200, row.body, row.content_type, {}});
        EXPECT_EQ(get(), row.text) << row.content_type;
        EXPECT_EQ(stored(), row.text) << row.content_type;
    }
}

// A slug that names no file is still sent; a success is answered but not kept.
TEST_F(SpriteManifestsTest, SlugThatNamesNoFile) {
    EXPECT_EQ(get("Demo"), R"({"characters":[]})");
    EXPECT_EQ(site.requests_to(api_path("/sprites")).back().query(), "slug=Demo&platform=pc");
    EXPECT_FALSE(fs::exists(data_ / "sprites-published-Demo.json"));
    answer(Reply::json("{}", 500));
    // Nothing was kept for this slug, so a failing site leaves null, not an error.
    EXPECT_EQ(get("Demo"), std::nullopt);
    // Writing under such a slug is an error, while deleting succeeds, as there is nothing to
    // delete.
    EXPECT_EQ(write_published_manifest(data_, "Demo", "x").error(), "invalid game slug: Demo");
    EXPECT_TRUE(delete_published_manifest(data_, "../x").ok());
}

TEST_F(SpriteManifestsTest, UnknownDataFolderFails) {
    App no_folder;
    no_folder.site_origin = site.origin();
    // The state still holds a token, so the missing folder fails the call even with a session.
    EXPECT_EQ(sprite_published_get(no_folder, state, "demo", "pc").error(), "unknown path");
    EXPECT_EQ(sprite_manifest_get(no_folder, "demo").error(), "unknown path");
}

// Concurrent writers for one slug each use a temporary file of their own: the copy
// is always one whole text, and nothing is left beside it.
TEST_F(SpriteManifestsTest, ConcurrentWritersNeverShareATemporaryFile) {
    std::vector<std::string> texts;
    // Each text repeats one letter, from a to h, so a copy mixed or cut short by two writers
    // equals none of them.
    for (int i = 0; i < 8; ++i)
        texts.push_back(std::string(200000, static_cast<char>('a' + i)));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const std::string& text : texts) {
        // The threads hold references into texts and to failures, so both must outlive the joins
        // below.
        writers.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                if (!write_published_manifest(data_, "demo", text).ok())
                    ++failures;
            }
        });
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(failures, 0);
    // A missing copy reads as "" here, which is not in the set, so it fails too.
    const std::set<std::string> allowed(texts.begin(), texts.end());
    EXPECT_TRUE(allowed.contains(stored().value_or("")));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sprites-published-demo.json"});
}

TEST_F(SpriteManifestsTest, LocalManifest) {
    write_file(data_ / "sprites-demo.json", R"({"local":true})");
    // A lone e9 is not valid UTF-8: the local manifest then answers null, where a published one
    // would have the byte replaced.
    write_file(data_ / "sprites-latin.json", "\xe9");
    // This file exists so that null for the empty slug comes from refusing the slug, not from
    // finding no file.
    write_file(data_ / "sprites-.json", "{}");
    write_file(data_ / "x" / "sprites-y.json", "{}");
    EXPECT_EQ(sprite_manifest_get(app, "demo").value(), R"({"local":true})");
    EXPECT_EQ(sprite_manifest_get(app, "latin").value(), std::nullopt);
    EXPECT_EQ(sprite_manifest_get(app, "missing").value(), std::nullopt);
    for (const char* slug : {"", ".", "x/y", "Demo", "de_mo", "demo.json"})
        EXPECT_EQ(sprite_manifest_get(app, slug).value(), std::nullopt) << slug;
}

} // namespace
} // namespace vmq
