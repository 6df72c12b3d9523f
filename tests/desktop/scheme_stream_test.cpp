// The stream a scheme answer's file body is sent by, read as WebKit reads it
// (asynchronously, a piece at a time, from the main loop): the whole body with a
// bounded buffer, and an error when the file shrinks under it. No display needed.

#include "core/uri_scheme.h"
#include "desktop/linux/shell/schemes.h"
#include "support/peak_memory.h"
#include "support/test_files.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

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

class SchemeStreamTest : public ::testing::Test {
  protected:
    vmq::test::TempDir dir_{"vmq-scheme-stream"};
};

TEST_F(SchemeStreamTest, AGigabyteIsReadWithABoundedBuffer) {
    const fs::path path = dir_.path() / "huge.png";
    vmq::test::write_file(path, "<start>");
    fs::resize_file(path, 1024 * mib);
    const vmq::test::PeakMemory peak;
    GInputStream* stream = vmq::webview::file_body_stream(open_body(path, 1024 * mib, "<pre>"));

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
    GInputStream* stream = vmq::webview::file_body_stream(open_body(path, 100000));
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
    GInputStream* stream = vmq::webview::file_body_stream(std::move(body));
    EXPECT_FALSE(file.expired());
    const Outcome read = read_as_webkit(stream);
    EXPECT_EQ(read.bytes, 4u);
    EXPECT_TRUE(file.expired());
    g_object_unref(stream);
}

} // namespace
