// Times installs through the engine against the command-line tools a user would
// reach for instead, over a real web server on loopback:
//
//   pipeline_bench run NAME ORIGIN SLUG WORK -- PEER_COMMAND...
//       ours: install_or_update of SLUG from the site at ORIGIN into WORK/ours;
//       peer: PEER_COMMAND, which writes into WORK/peer. Both folders are emptied
//       before every run (outside the timing). With a file WORK/seed.json, the
//       folder starts as an earlier install listing those entries, so the run is
//       an update rather than a fresh install; with a folder WORK/old, both folders
//       start as copies of it (the old version's files in place), flushed before
//       the timing starts.
//   pipeline_bench proxy LISTEN_PORT TARGET_PORT DELAY_MS
//       a loopback TCP relay that holds every request for DELAY_MS before passing
//       it on, to add latency per request.
//   pipeline_bench bundles LISTEN_PORT ROOT
//       answers every POST with the bundle of the paths its JSON body asks for, from
//       the files ROOT/files/GAME/pc/PATH, as a site does for an install that
//       goes on: each request its own bundle, streamed.
//   pipeline_bench install ORIGIN SLUG FOLDER
//       one install_or_update of SLUG into FOLDER (a peer command of `run`).
//
// With a folder WORK/ours-old, our folder alone starts as a copy of it (the files
// an interrupted install left).
//
// Prints "NAME: ratio=R ours=X peer=Y" (R = ours / peer, seconds): the best of
// three alternating runs after one warm-up of each; then what our run wrote to
// storage against the bytes of the game files it delivered (its write_bytes, in
// whole pages as the kernel counts them, launcher files included), the worst of
// the runs, and the same for the peer.

#include "core/app.h"
#include "engine/install_pipeline.h"
#include "engine/markers.h"
#include "engine/progress.h"
#include "forked_run.h"
#include "json/codec.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

vmq::bench::ForkedRun measure(const std::function<void()>& prepare, const std::function<int()>& body) {
    prepare();
    return vmq::bench::run_forked(body);
}

// An empty folder, or a copy of `old` when there is one; what the copy dirtied is
// flushed here so that no run pays for it.
void reset(const fs::path& dir, const fs::path& old) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!fs::exists(old))
        return;
    fs::copy(old, dir, fs::copy_options::recursive);
    ::sync();
}

// The bytes of the files an install delivered: all but the launcher's own.
unsigned long long delivered_bytes(const fs::path& dir) {
    unsigned long long total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind(".vmq-", 0) != 0)
            total += entry.file_size();
    }
    return total;
}

int run_ours(const std::string& origin, const std::string& slug, const fs::path& folder) {
    vmq::App app;
    app.site_origin = origin;
    std::atomic<bool> cancel{false};
    auto tracker = vmq::start_transfer_attempt([](const vmq::TransferProgress&) {});
    auto r = vmq::install_or_update({&app, slug, "pc"}, "bench-token", slug, "pc", folder, cancel, *tracker);
    if (!r.ok()) {
        std::fprintf(stderr, "install failed: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    const std::string name = argv[2];
    const std::string origin = argv[3];
    const std::string slug = argv[4];
    const fs::path work = argv[5];
    std::vector<std::string> peer(argv + 7, argv + argc);
    const fs::path ours_dir = work / "ours";
    const fs::path peer_dir = work / "peer";

    std::vector<vmq::FileEntry> seed;
    if (std::ifstream in(work / "seed.json"); in) {
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = vmq::json::read_json<std::vector<vmq::FileEntry>>(text);
        if (!parsed.ok()) {
            std::fprintf(stderr, "seed.json: %s\n", parsed.error().c_str());
            return 1;
        }
        seed = parsed.value();
    }
    const auto prepare_ours = [&] {
        reset(ours_dir, fs::exists(work / "ours-old") ? work / "ours-old" : work / "old");
        if (!seed.empty() && !vmq::write_installed_marker(ours_dir, seed).ok())
            std::exit(1);
    };
    const auto prepare_peer = [&] { reset(peer_dir, work / "old"); };
    const auto ours = [&] { return run_ours(origin, slug, ours_dir); };
    const auto theirs = [&] {
        if (::chdir(peer_dir.c_str()) != 0)
            return 1;
        std::vector<char*> args;
        for (auto& a : peer)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        return 127;
    };

    measure(prepare_ours, ours);
    measure(prepare_peer, theirs);
    double best_ours = 1e300;
    double best_peer = 1e300;
    unsigned long long written = 0;
    unsigned long long peer_written = 0;
    for (int i = 0; i < 3; ++i) {
        const auto mine = measure(prepare_ours, ours);
        best_ours = std::min(best_ours, mine.seconds);
        written = std::max(written, mine.written_bytes);
        const auto peers = measure(prepare_peer, theirs);
        best_peer = std::min(best_peer, peers.seconds);
        peer_written = std::max(peer_written, peers.written_bytes);
    }
    const unsigned long long delivered = delivered_bytes(ours_dir);
    fs::remove_all(ours_dir);
    fs::remove_all(peer_dir);
    const auto per_delivered = [delivered](unsigned long long bytes) {
        return delivered ? static_cast<double>(bytes) / static_cast<double>(delivered) : 0.0;
    };
    std::printf("%s: ratio=%.3f ours=%.3f peer=%.3f written=%llu delivered=%llu written/delivered=%.2f "
                "peer-written/delivered=%.2f\n",
                name.c_str(), best_ours / best_peer, best_ours, best_peer, written, delivered,
                per_delivered(written), per_delivered(peer_written));
    return 0;
}

// Copies one direction of a relayed connection; requests wait `delay` first.
void pump(int from, int to, std::chrono::milliseconds delay) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(to, buffer.data() + off, static_cast<size_t>(n - off));
            if (w <= 0)
                return;
            off += w;
        }
    }
    ::shutdown(to, SHUT_WR);
}

int proxy(int listen_port, int target_port, int delay_ms) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(listen_port));
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 256) != 0) {
        std::perror("proxy");
        return 1;
    }
    for (;;) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0)
            continue;
        std::thread([client, target_port, delay_ms] {
            const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(static_cast<uint16_t>(target_port));
            if (::connect(upstream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                ::close(client);
                ::close(upstream);
                return;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread back(pump, upstream, client, std::chrono::milliseconds(0));
            pump(client, upstream, std::chrono::milliseconds(delay_ms));
            back.join();
            ::close(client);
            ::close(upstream);
        }).detach();
    }
}

void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool send_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One request on `client`: its head, then the body its content length announces.
void answer_bundle(int client, const fs::path& root) {
    std::string request;
    char buffer[1 << 16];
    size_t body_at = std::string::npos;
    size_t length = 0;
    for (;;) {
        if (body_at != std::string::npos && request.size() >= body_at + length)
            break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
        if (body_at == std::string::npos) {
            const size_t end = request.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            body_at = end + 4;
            std::string head = request.substr(0, end);
            std::transform(head.begin(), head.end(), head.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            const size_t at = head.find("content-length:");
            if (at != std::string::npos)
                length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
        }
    }
    const auto body = nlohmann::json::parse(request.substr(body_at, length));
    const fs::path dir = root / "files" / body["game"].get<std::string>() / "pc";
    const auto paths = body["paths"].get<std::vector<std::string>>();
    std::uint64_t total = 4;
    for (const std::string& path : paths)
        total += 4 + path.size() + 8 + fs::file_size(dir / path);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(total) + "\r\nConnection: close\r\n\r\n";
    std::string out = head;
    for (const std::string& path : paths) {
        std::ifstream in(dir / path, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        put_big_endian(out, path.size(), 4);
        out += path;
        put_big_endian(out, content.size(), 8);
        out += content;
        if (out.size() >= (1 << 20)) {
            if (!send_all(client, out.data(), out.size()))
                return;
            out.clear();
        }
    }
    put_big_endian(out, 0, 4);
    send_all(client, out.data(), out.size());
}

int bundles(int listen_port, const fs::path& root) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(listen_port));
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 64) != 0) {
        std::perror("bundles");
        return 1;
    }
    for (;;) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0)
            continue;
        std::thread([client, root] {
            try {
                answer_bundle(client, root);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bundles: %s\n", e.what());
            }
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }).detach();
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc > 7 && std::string(argv[6]) == "--")
        return run(argc, argv);
    if (mode == "proxy" && argc == 5)
        return proxy(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (mode == "bundles" && argc == 4)
        return bundles(std::atoi(argv[2]), argv[3]);
    if (mode == "install" && argc == 5)
        return run_ours(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: pipeline_bench run NAME ORIGIN SLUG WORK -- PEER...\n"
                         "       pipeline_bench proxy LISTEN_PORT TARGET_PORT DELAY_MS\n"
                         "       pipeline_bench bundles LISTEN_PORT ROOT\n"
                         "       pipeline_bench install ORIGIN SLUG FOLDER\n");
    return 2;
}
