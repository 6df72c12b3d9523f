// The stream a scheme answer's file body is sent by, read as WebKit reads it
// (asynchronously, a piece at a time, from the main loop): the whole body with a
// bounded buffer, and an error when the file shrinks under it. No display needed.

#include "core/uri_scheme.h"
#include "desktop/linux/shell/schemes.h"
#include "support/peak_memory.h"
#include "support/test_files.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

struct Outcome {
    std::uint64_t bytes = 0;
    std::string first;
    std::string error;
};

// Reads the stream to its end or its first error with g_input_stream_read_async,
// 8 KiB at a time as WebKit does, then closes it.
Outcome read_as_webkit(GInputStream* stream) {
    struct Reader {
        GInputStream* stream;
        GMainLoop* loop;
        std::array<char, 8192> buffer{};
        Outcome outcome;
        static void next(Reader* r) {
            g_input_stream_read_async(r->stream, r->buffer.data(), r->buffer.size(), G_PRIORITY_DEFAULT,
                                      nullptr, done, r);
        }
        static void done(GObject*, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Reader*>(data);
            GError* error = nullptr;
            const gssize n = g_input_stream_read_finish(r->stream, result, &error);
            if (n < 0) {
                r->outcome.error = error->message;
                g_error_free(error);
                g_main_loop_quit(r->loop);
                return;
            }
            if (n == 0) {
                g_main_loop_quit(r->loop);
                return;
            }
            if (r->outcome.first.size() < 16)
                r->outcome.first.append(r->buffer.data(),
                                        std::min<std::size_t>(static_cast<std::size_t>(n), 16));
            r->outcome.bytes += static_cast<std::uint64_t>(n);
            next(r);
        }
    };
    Reader reader{stream, g_main_loop_new(nullptr, FALSE)};
    Reader::next(&reader);
    g_main_loop_run(reader.loop);
    g_main_loop_unref(reader.loop);
    g_input_stream_close(stream, nullptr, nullptr);
    return reader.outcome;
}

vmq::SchemeFileBody open_body(const fs::path& path, std::uint64_t length, std::string prefix = "") {
    vmq::SchemeFileBody body;
    body.prefix.assign(prefix.begin(), prefix.end());
    body.file = std::make_shared<const vmq::UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    body.length = length;
    return body;
}

constexpr std::uint64_t budget = 8 * mib;

// A window whose probes arrive as soon as they are sent: a web process that keeps up.
std::shared_ptr<vmq::webview::SendWindow> keeping_up() {
    return std::make_shared<vmq::webview::SendWindow>(
        budget, [](const std::function<void()>& arrived) { arrived(); });
}

// A window whose probes arrive from the main loop, a turn after they are sent, as
// the web process's replies do: the streams wait for them.
std::shared_ptr<vmq::webview::SendWindow> answered_on_the_loop() {
    return std::make_shared<vmq::webview::SendWindow>(budget, [](std::function<void()> arrived) {
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(arrived)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    });
}

// A window whose probes arrive only when the test says so.
struct HeldProbes {
    std::vector<std::function<void()>> out;
    std::shared_ptr<vmq::webview::SendWindow> window = std::make_shared<vmq::webview::SendWindow>(
        budget, [this](std::function<void()> arrived) { out.push_back(std::move(arrived)); });
    void arrive() {
        for (auto& arrived : std::exchange(out, {}))
            arrived();
    }
};

class SchemeStreamTest : public ::testing::Test {
  protected:
    vmq::test::TempDir dir_{"vmq-scheme-stream"};
};

TEST_F(SchemeStreamTest, AGigabyteIsReadWithABoundedBuffer) {
    const fs::path path = dir_.path() / "huge.png";
    vmq::test::write_file(path, "<start>");
    fs::resize_file(path, 1024 * mib);
    const vmq::test::PeakMemory peak;
    GInputStream* stream =
        vmq::webview::file_body_stream(open_body(path, 1024 * mib, "<pre>"), answered_on_the_loop());

    const Outcome read = read_as_webkit(stream);
    g_object_unref(stream);

    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.bytes, 1024 * mib + 5);
    EXPECT_EQ(read.first.substr(0, 12), "<pre><start>");
    EXPECT_LT(peak.rise(), 32 * mib);
    std::printf("stream: 1 GiB read, peak memory rose by %.1f MiB\n", static_cast<double>(peak.rise()) / mib);
}

// The answer's length was the file's at opening; a file that shrinks fails the
// read, so the page's load fails instead of taking a short body for the whole.
TEST_F(SchemeStreamTest, AFileThatShrinksFailsTheRead) {
    const fs::path path = dir_.path() / "hero.png";
    vmq::test::write_file(path, std::string(100000, 'h'));
    GInputStream* stream = vmq::webview::file_body_stream(open_body(path, 100000), keeping_up());
    fs::resize_file(path, 30000);

    const Outcome read = read_as_webkit(stream);
    g_object_unref(stream);

    EXPECT_EQ(read.bytes, 30000u);
    EXPECT_EQ(read.error, "the file ended after 30000 of its 100000 bytes; it changed while it was sent");
}

// Closing the stream (WebKit does at the end of the answer) closes the file.
TEST_F(SchemeStreamTest, ClosingTheStreamClosesTheFile) {
    const fs::path path = dir_.path() / "hero.png";
    vmq::test::write_file(path, "hero");
    vmq::SchemeFileBody body = open_body(path, 4);
    const std::weak_ptr<const vmq::UniqueFd> file = body.file;
    GInputStream* stream = vmq::webview::file_body_stream(std::move(body), keeping_up());
    EXPECT_FALSE(file.expired());
    const Outcome read = read_as_webkit(stream);
    EXPECT_EQ(read.bytes, 4u);
    EXPECT_TRUE(file.expired());
    g_object_unref(stream);
}

// What the web view takes of a stream when it reads as fast as the stream lets
// it, as WebKit does: non-blocking reads until the stream would block or ends.
struct Taken {
    std::uint64_t bytes = 0;
    bool blocked = false;
};

Taken take_until_blocked(GInputStream* stream, const std::function<void(std::uint64_t)>& beside = {}) {
    Taken taken;
    std::array<char, 8192> buffer{};
    for (;;) {
        GError* error = nullptr;
        const gssize n = g_pollable_input_stream_read_nonblocking(
            G_POLLABLE_INPUT_STREAM(stream), buffer.data(), buffer.size(), nullptr, &error);
        if (n < 0) {
            taken.blocked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            g_error_free(error);
            return taken;
        }
        if (n == 0)
            return taken;
        taken.bytes += static_cast<std::uint64_t>(n);
        if (beside)
            beside(taken.bytes);
    }
}

// Nothing the web view took has been seen to leave the launcher: the streams stop
// at the budget, one answer or five hundred, however long the reader waits, and go
// on once a probe is back.
TEST_F(SchemeStreamTest, AReaderThatTakesNothingIsGivenNoMoreThanTheBudget) {
    const fs::path large = dir_.path() / "large.png";
    vmq::test::write_file(large, "<start>");
    fs::resize_file(large, 256 * mib);
    HeldProbes probes;
    GInputStream* stream = vmq::webview::file_body_stream(open_body(large, 256 * mib), probes.window);

    const Taken taken = take_until_blocked(stream);
    EXPECT_TRUE(taken.blocked);
    EXPECT_LE(taken.bytes, budget);
    EXPECT_TRUE(take_until_blocked(stream).blocked);
    ASSERT_FALSE(probes.out.empty());
    probes.arrive();
    const Taken more = take_until_blocked(stream);
    EXPECT_GT(more.bytes, 0u);
    EXPECT_LE(more.bytes, budget);
    g_object_unref(stream);

    const fs::path small = dir_.path() / "small.png";
    vmq::test::write_file(small, "<start>");
    fs::resize_file(small, 4 * mib);
    HeldProbes shared;
    std::uint64_t all = 0;
    for (int i = 0; i < 500; ++i) {
        GInputStream* one = vmq::webview::file_body_stream(open_body(small, 4 * mib), shared.window);
        all += take_until_blocked(one).bytes;
        g_object_unref(one);
    }
    EXPECT_LE(all, budget);
}

// Memory the launcher takes for other work while a stream is sent (an install, a
// backup) holds nothing back.
TEST_F(SchemeStreamTest, OtherWorksMemoryDoesNotHoldAStream) {
    const fs::path path = dir_.path() / "large.png";
    vmq::test::write_file(path, "<start>");
    fs::resize_file(path, 64 * mib);
    GInputStream* stream = vmq::webview::file_body_stream(open_body(path, 64 * mib), keeping_up());
    std::vector<std::unique_ptr<char[]>> other;

    const Taken taken = take_until_blocked(stream, [&](std::uint64_t at) {
        if (at % (4 * mib) != 0 || other.size() >= 16)
            return;
        other.push_back(std::make_unique<char[]>(16 * mib));
        std::memset(other.back().get(), 1, 16 * mib);
    });
    g_object_unref(stream);

    EXPECT_FALSE(taken.blocked);
    EXPECT_EQ(taken.bytes, 64 * mib);
}

} // namespace
