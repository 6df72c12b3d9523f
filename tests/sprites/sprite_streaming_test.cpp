// sprite:// answers of large files: sent from the file a bounded piece at a time,
// never read whole; a file that fails while it is sent fails the read; and every
// request is answered, also when serving it throws. The large files are sparse, so
// they cost no disk.

#include "core/tasks.h"
#include "core/uri_scheme.h"
#include "records/install_record.h"
#include "sprites/sprite_protocol.h"
#include "support/peak_memory.h"
#include "support/sanitizer.h"
#include "support/test_files.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::write_file;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;
constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// A sparse file of `size` bytes that begins with "<start>" and ends with "<end>".
void make_large(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, "<start>", 7, 0), 7);
    ASSERT_EQ(::pwrite(fd, "<end>", 5, static_cast<off_t>(size - 5)), 5);
    ::close(fd);
}

struct Drained {
    std::uint64_t bytes = 0;
    std::string head; // the first 16 bytes
    std::string tail; // the last 5 bytes
    std::string error;
};

// Reads the whole body 64 KiB at a time, as the window's stream does, keeping
// only its ends.
Drained drain(const vmq::SchemeFileBody& body) {
    Drained out;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        const auto n = vmq::read_file_body(body, out.bytes, buffer);
        if (!n.ok()) {
            out.error = n.error();
            return out;
        }
        if (n.value() == 0)
            return out;
        const std::string piece(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n.value()));
        if (out.head.size() < 16)
            out.head += piece.substr(0, 16 - out.head.size());
        const std::string joined = out.tail + piece.substr(piece.size() > 5 ? piece.size() - 5 : 0);
        out.tail = joined.substr(joined.size() > 5 ? joined.size() - 5 : 0);
        out.bytes += n.value();
    }
}

class SpriteStreamingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(VMQ_BINARY_DIR) / "test-work" / (std::string("sprite-stream-") + info->name());
        fs::remove_all(work_);
        fs::create_directories(work_ / "data");
        app_.data_dir = work_ / "data";
        // "demo" is installed in work_/install; "mine" has a sprite folder.
        write_file(work_ / "data" / "installed.json",
                   vmq::install_records_to_json(
                       {{"demo", (work_ / "install").string(), "1.0", "pc", std::nullopt}}));
        write_file(work_ / "data" / "sprite-roots.json",
                   R"({"mine": ")" + (work_ / "root").string() + R"("})");
        fs::create_directories(work_ / "install" / "game");
        fs::create_directories(work_ / "root");
    }
    void TearDown() override { fs::remove_all(work_); }

    vmq::SchemeResponse get(const std::string& address) {
        return vmq::serve_sprite_request(app_, {"GET", address, {}, {}}, cache_);
    }

    // An images.rpa in the install holding `name`: its text prefix "<pre>", then
    // `stored` bytes (sparse, beginning "<start>" and ending "<end>"); or, with
    // `index_bytes`, an index that inflates to that many zero bytes (no pickle).
    void make_archive(const std::string& name, std::uint64_t stored, std::uint64_t index_bytes = 0) {
        const fs::path script = work_ / "make_archive.py";
        write_file(script, R"(import pickle, sys, zlib
path, name, stored, index_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
key, room = 0x42424242, 64
with open(path, "wb") as f:
    f.write(b"\0" * room)
    if stored:
        f.write(b"<start>")
        f.seek(room + stored - 5)
        f.write(b"<end>")
    index_at = f.tell()
    if index_bytes:
        f.write(zlib.compress(b"\0" * index_bytes, 1))
    else:
        index = {name: [(room ^ key, (stored + 5) ^ key, "<pre>")]}
        f.write(zlib.compress(pickle.dumps(index, 2)))
    f.seek(0)
    f.write(("RPA-3.0 %016x %08x\n" % (index_at, key)).encode())
)");
        const std::string command = "python3 '" + script.string() + "' '" +
                                    (work_ / "install" / "game" / "images.rpa").string() + "' '" + name +
                                    "' " + std::to_string(stored) + " " + std::to_string(index_bytes);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    fs::path work_;
    vmq::App app_;
    vmq::ArchiveIndexCache cache_;
};

// A 1 GiB loose file of an install and a 256 MiB one of a sprite folder: the
// answer holds the open file and its length, and sending it takes a 64 KiB
// buffer, not the file.
TEST_F(SpriteStreamingTest, AGigabyteFileIsSentWithABoundedBuffer) {
    make_large(work_ / "install" / "game" / "images" / "huge.png", gib);
    make_large(work_ / "root" / "huge.png", gib / 4);
    for (const auto& [address, size] :
         {std::pair<std::string, std::uint64_t>("sprite://localhost/demo/images/huge.png", gib),
          std::pair<std::string, std::uint64_t>("sprite://localhost/mine/huge.png", gib / 4)}) {
        const vmq::test::PeakMemory peak;
        const auto start = std::chrono::steady_clock::now();
        const vmq::SchemeResponse r = get(address);
        ASSERT_EQ(r.status, 200) << address;
        ASSERT_TRUE(r.file) << address;
        EXPECT_TRUE(r.body.empty()) << address;
        EXPECT_EQ(r.body_size(), size) << address;
        const Drained sent = drain(*r.file);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        EXPECT_EQ(sent.error, "") << address;
        EXPECT_EQ(sent.bytes, size) << address;
        EXPECT_EQ(sent.head.substr(0, 7), "<start>") << address;
        EXPECT_EQ(sent.tail, "<end>") << address;
        // Generous: the buffer is 64 KiB; a whole read would be the file.
        EXPECT_LT(peak.rise(), 32 * mib) << address;
        std::printf("%s: %ju MiB sent in %.2f s, peak memory rose by %.1f MiB\n", address.c_str(), size / mib,
                    seconds, static_cast<double>(peak.rise()) / mib);
    }
}

// A member of images.rpa is sent from the archive: its prefix, then its range.
TEST_F(SpriteStreamingTest, AGigabyteArchiveMemberIsSentFromTheArchive) {
    make_archive("images/huge.webp", gib);
    const vmq::test::PeakMemory peak;
    const vmq::SchemeResponse r = get("sprite://localhost/demo/images/huge.webp");
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.file);
    EXPECT_EQ(r.body_size(), gib + 5);
    const Drained sent = drain(*r.file);
    EXPECT_EQ(sent.error, "");
    EXPECT_EQ(sent.bytes, gib + 5);
    EXPECT_EQ(sent.head.substr(0, 12), "<pre><start>");
    EXPECT_EQ(sent.tail, "<end>");
    EXPECT_LT(peak.rise(), 32 * mib);
    std::printf("archive member: peak memory rose by %.1f MiB\n", static_cast<double>(peak.rise()) / mib);
}

// A file that shrinks between the answer and the sending fails the read with a
// sentence, rather than sending fewer bytes than the answer's length says.
TEST_F(SpriteStreamingTest, AFileThatShrinksWhileSentFailsTheRead) {
    write_file(work_ / "install" / "game" / "hero.png", std::string(mib, 'h'));
    make_archive("images/member.png", mib);
    const vmq::SchemeResponse loose = get("sprite://localhost/demo/hero.png");
    const vmq::SchemeResponse member = get("sprite://localhost/demo/images/member.png");
    ASSERT_TRUE(loose.file);
    ASSERT_TRUE(member.file);
    fs::resize_file(work_ / "install" / "game" / "hero.png", 100000);
    fs::resize_file(work_ / "install" / "game" / "images.rpa", 64 + 1000);

    const Drained from_loose = drain(*loose.file);
    EXPECT_EQ(from_loose.bytes, 100000u);
    EXPECT_EQ(from_loose.error,
              "the file ended after 100000 of its 1048576 bytes; it changed while it was sent");
    const Drained from_member = drain(*member.file);
    EXPECT_EQ(from_member.bytes, 1005u); // the prefix and the 1000 bytes left
    EXPECT_EQ(from_member.error,
              "the file ended after 1005 of its 1048581 bytes; it changed while it was sent");
    // A file removed after the answer is still sent whole: the answer holds it open.
    write_file(work_ / "install" / "game" / "gone.png", "gone soon");
    const vmq::SchemeResponse removed = get("sprite://localhost/demo/gone.png");
    fs::remove(work_ / "install" / "game" / "gone.png");
    ASSERT_TRUE(removed.file);
    EXPECT_EQ(drain(*removed.file).bytes, 9u);
}

// A request whose serving throws is still answered, with an empty 500. In a child
// process whose address space leaves no room for decoding an index of 60 MiB, as a
// large file once ran out of it; before, the answer never came.
TEST_F(SpriteStreamingTest, AServingThatThrowsIsAnswered) {
    if (vmq::test::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot hold AddressSanitizer's shadow memory";
    make_archive("images/hero.png", 0, 60 * mib);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vmq::TaskPool pool;
        app_.tasks = &pool;
        // The pool's thread and its allocation arena exist before the limit.
        pool.submit([] { return std::string(100000, 'x').size(); }).get();
        const vmq::SchemeHandler handler = vmq::sprite_scheme_handler(app_);
        auto answered = std::make_shared<std::promise<vmq::SchemeResponse>>();
        std::future<vmq::SchemeResponse> answer = answered->get_future();
        std::ifstream status("/proc/self/status");
        std::uint64_t vm_kib = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmSize:"))
                vm_kib = std::stoull(line.substr(7));
        }
        const rlimit limit{static_cast<rlim_t>(vm_kib * 1024 + 24 * mib),
                           static_cast<rlim_t>(vm_kib * 1024 + 24 * mib)};
        ::setrlimit(RLIMIT_AS, &limit);
        handler({"GET", "sprite://localhost/demo/images/hero.png", {}, {}},
                [answered](vmq::SchemeResponse r) { answered->set_value(std::move(r)); });
        answered.reset();
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            ::_exit(2); // not answered in 30 s
        try {
            const vmq::SchemeResponse r = answer.get();
            ::_exit(r.status == 500 && !r.file && r.body.empty() ? 0 : 4);
        } catch (const std::future_error&) {
            ::_exit(3); // the responder went without an answer
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: no answer in 30 s; 3: the responder went unanswered; 4: not an empty 500";
}

// The headless runner over the real handler, in 1.5 GiB of address space: a 2 GiB
// file is answered and written out whole, with the runner's peak well under the
// file. Before, it ended in std::bad_alloc and the runner waited for ever.
TEST_F(SpriteStreamingTest, TheRunnerSendsA2GiBFileIn1_5GiBOfAddressSpace) {
    if (vmq::test::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot hold AddressSanitizer's shadow memory";
    make_large(work_ / "install" / "game" / "huge.png", 2 * gib);
    const fs::path out = work_ / "headers.txt";
    const fs::path errors = work_ / "errors.txt";
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{static_cast<rlim_t>(3 * gib / 2), static_cast<rlim_t>(3 * gib / 2)};
        ::setrlimit(RLIMIT_AS, &limit);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        const std::string data = (work_ / "data").string();
        ::execl(VMQ_RUN, VMQ_RUN, "--data-dir", data.c_str(), "--sprite", "sprite://localhost/demo/huge.png",
                "--out", "/dev/null", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The test's own deadline: a runner still waiting after 60 s has not been answered.
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    while ((done = ::wait4(child, &status, WNOHANG, &usage)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::wait4(child, &status, 0, &usage);
        FAIL() << "no answer after 60 s; the runner said: " << vmq::test::read_file(errors);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << vmq::test::read_file(errors);
    EXPECT_EQ(vmq::test::read_file(out), "200\ncontent-type: image/png\ncache-control: "
                                         "no-store\naccess-control-allow-origin: app://localhost\n");
    // ru_maxrss is in KiB.
    EXPECT_LT(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024, 128 * mib);
    std::printf("runner: 2 GiB answered in %.2f s, peak resident %.1f MiB\n", seconds,
                static_cast<double>(usage.ru_maxrss) / 1024);
}

} // namespace
