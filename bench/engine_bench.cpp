// Times the engine's file hashing and patch decoding against the command-line
// tools a user would reach for instead, each in a child process of its own so that
// wall time and peak resident memory are measured the same way for both sides.
//
//   engine_bench sha256 FILE
//   engine_bench patch OLD PATCH OUT [ROUNDS]
//   engine_bench make-patch OLD NEW PATCH
//
// Prints "NAME: ratio=R ours=X peer=Y" lines (R = ours / peer; times in seconds,
// peak memory in KiB): the best of several alternating runs after one warm-up of each.

#include "engine/hash.h"
#include "engine/patch.h"
#include "forked_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace {

int exec_quiet(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    ::execvp(args[0], args.data());
    return 127;
}

struct Pair {
    vmq::bench::ForkedRun ours;
    vmq::bench::ForkedRun peer;
};

// Ours and the peer take turns, so a busy moment of the machine hits both alike;
// the best time and the highest peak of each side count.
Pair compare(int rounds, const std::function<int()>& ours, const std::function<int()>& peer) {
    vmq::bench::run_forked(ours);
    vmq::bench::run_forked(peer);
    Pair best{{1e300, 0}, {1e300, 0}};
    for (int i = 0; i < rounds; ++i) {
        for (auto [body, out] : {std::pair{&ours, &best.ours}, std::pair{&peer, &best.peer}}) {
            const vmq::bench::ForkedRun r = vmq::bench::run_forked(*body);
            out->seconds = std::min(out->seconds, r.seconds);
            out->peak_kib = std::max(out->peak_kib, r.peak_kib);
        }
    }
    return best;
}

void report(const std::string& name, const vmq::bench::ForkedRun& ours, const vmq::bench::ForkedRun& peer) {
    std::printf("%s: ratio=%.3f ours=%.3fs peer=%.3fs\n", name.c_str(), ours.seconds / peer.seconds,
                ours.seconds, peer.seconds);
    std::printf("%s_memory: ratio=%.3f peak_ours=%ldKiB peak_peer=%ldKiB\n", name.c_str(),
                static_cast<double>(ours.peak_kib) / static_cast<double>(peer.peak_kib), ours.peak_kib,
                peer.peak_kib);
}

int bench_sha256(const std::string& file) {
    const Pair p = compare(
        5, [&] { return vmq::sha256_file(file).ok() ? 0 : 1; },
        [&] {
            return exec_quiet({"openssl", "dgst", "-sha256", file});
        });
    report("sha256_file", p.ours, p.peer);
    return 0;
}

// The patch as an update receives it: read in the pieces the HTTP client hands
// over, through the bounded channel to a decoding thread that writes and hashes
// the output, as the update's patches go. The zstd tool reads the patch from its
// file the same way.
int decode_streamed(const std::string& old_file, const std::string& patch_file, const std::string& out) {
    vmq::ByteChannel channel(std::size_t{8} << 20);
    std::atomic<bool> cancel{false};
    std::optional<vmq::Result<bool>> decoded;
    std::thread decoder([&] {
        vmq::ChannelReceiver receiver(channel, &cancel);
        decoded = vmq::decode_received_patch(old_file, out, UINT64_MAX, "", receiver, cancel);
    });
    {
        vmq::ChannelSender sender(channel, &cancel);
        std::ifstream in(patch_file, std::ios::binary);
        std::vector<unsigned char> piece(512 * 1024);
        while (in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size())) ||
               in.gcount() > 0) {
            if (!sender.send(std::span(piece).first(static_cast<std::size_t>(in.gcount()))))
                break;
        }
    }
    decoder.join();
    // The hash is compared with nothing here: the decode must only succeed.
    return decoded && decoded->ok() ? 0 : 1;
}

// The zstd tool takes no old file past 2 GB (its error 42).
constexpr std::uintmax_t kZstdToolLargestOld = std::uintmax_t{2} << 30;

int bench_patch(const std::string& old_file, const std::string& patch_file, const std::string& out,
                int rounds) {
    if (std::filesystem::file_size(old_file) > kZstdToolLargestOld) {
        vmq::bench::ForkedRun best{1e300, 0};
        for (int i = 0; i < rounds; ++i) {
            const vmq::bench::ForkedRun r =
                vmq::bench::run_forked([&] { return decode_streamed(old_file, patch_file, out); });
            best.seconds = std::min(best.seconds, r.seconds);
            best.peak_kib = std::max(best.peak_kib, r.peak_kib);
        }
        std::printf("apply_patch: ours=%.3fs (zstd --patch-from takes no old file past 2 GB)\n",
                    best.seconds);
        std::printf("apply_patch_memory: peak_ours=%ldKiB\n", best.peak_kib);
        return 0;
    }
    const Pair p = compare(
        rounds, [&] { return decode_streamed(old_file, patch_file, out); },
        [&] {
            return exec_quiet({"zstd", "-q", "-f", "-d", "--long=31", "--memory=2048MB",
                               "--patch-from=" + old_file, patch_file, "-o", out});
        });
    report("apply_patch", p.ours, p.peer);
    return 0;
}

// A patch of NEW against OLD made as zstd's --patch-from makes it (the whole old
// file as the prefix, a 2 GiB window, long-distance matching), also for an old
// file past the 2 GB that the zstd tool takes.
int make_patch(const std::string& old_file, const std::string& new_file, const std::string& patch_file) {
    auto map = [](const std::string& path, std::size_t& size) -> const void* {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0)
            return nullptr;
        size = static_cast<std::size_t>(st.st_size);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        return data == MAP_FAILED ? nullptr : data;
    };
    std::size_t old_size = 0, new_size = 0;
    const void* old_bytes = map(old_file, old_size);
    const void* new_bytes = map(new_file, new_size);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (old_bytes == nullptr || new_bytes == nullptr || cctx == nullptr)
        return 1;
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 31);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_refPrefix(cctx, old_bytes, old_size);
    std::ofstream out(patch_file, std::ios::binary);
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{new_bytes, new_size, 0};
    for (;;) {
        ZSTD_outBuffer step{buffer.data(), buffer.size(), 0};
        const std::size_t left = ZSTD_compressStream2(cctx, &step, &in, ZSTD_e_end);
        if (ZSTD_isError(left))
            return 1;
        out.write(buffer.data(), static_cast<std::streamsize>(step.pos));
        if (left == 0)
            break;
    }
    ZSTD_freeCCtx(cctx);
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "sha256")
        return bench_sha256(args[1]);
    if (args.size() == 4 && args[0] == "make-patch")
        return make_patch(args[1], args[2], args[3]);
    if ((args.size() == 4 || args.size() == 5) && args[0] == "patch")
        return bench_patch(args[1], args[2], args[3], args.size() == 5 ? std::atoi(args[4].c_str()) : 3);
    std::fprintf(stderr, "usage: engine_bench sha256 FILE | engine_bench patch OLD PATCH OUT [ROUNDS] | "
                         "engine_bench make-patch OLD NEW PATCH\n");
    return 2;
}
