// What a reply that never ends costs the launcher: every kind of site call against a
// loopback server that answers 200 and then sends body bytes as fast as they are
// read, until the client goes away (or 2 GiB, or a minute). Each call runs in a
// forked child, so its peak resident memory is its own.
//
//   reply_bench
//
// Prints "endless-KIND: peak_mib=P limit_mib=L seconds=S" lines: the child's peak
// memory, the kind's reply limit, and the time until the call failed.

#include "api/reply_bounds.h"
#include "api/site_api.h"
#include "forked_run.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kCap = std::size_t{2} << 30;

// Reads the request head (and whatever of a small body came with it), then sends
// the endless body.
void serve(int fd) {
    char buffer[65536];
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[[[[";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string block(65536, '[');
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (std::size_t sent = 0; sent < kCap && std::chrono::steady_clock::now() < until;) {
        const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

struct Kind {
    const char* name;
    std::size_t limit;
    std::function<bool(const std::string& base)> call; // true when the call failed
};

} // namespace

int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        std::perror("reply_bench: listen");
        return 1;
    }
    std::thread([listener] {
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            std::thread(serve, fd).detach();
        }
    }).detach();
    const std::string base =
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/wp-json/vmq-launcher/v1";

    using vmq::reply_bounds;
    const std::string token = "token";
    const Kind kinds[] = {
        {"profile", reply_bounds.profile_reply,
         [&](const std::string& b) { return !vmq::fetch_me(b, token).ok(); }},
        {"library", reply_bounds.library_reply,
         [&](const std::string& b) { return !vmq::fetch_library(b, token, "pc").ok(); }},
        {"calendar", reply_bounds.calendar_reply,
         [&](const std::string& b) { return !vmq::fetch_calendar(b, token).ok(); }},
        {"reviews", reply_bounds.reviews_reply,
         [&](const std::string& b) { return !vmq::fetch_reviews(b, token, "game").ok(); }},
        {"sprites", reply_bounds.sprites_reply,
         [&](const std::string& b) { return !vmq::fetch_published_sprites(b, token, "game", "pc").ok(); }},
        {"release", reply_bounds.release_reply,
         [&](const std::string& b) { return !vmq::fetch_launcher_latest(b).ok(); }},
        {"manifest", reply_bounds.manifest_reply,
         [&](const std::string& b) { return !vmq::fetch_manifest(b, token, "game", "pc").ok(); }},
        {"sign", reply_bounds.sign_reply,
         [&](const std::string& b) { return !vmq::sign_paths(b, token, "game", "pc", {"a"}).ok(); }},
    };
    // What a child that makes no call holds, to set the figures against.
    const auto idle = vmq::bench::run_forked([] { return 0; });
    std::printf("idle child: peak_mib=%.1f\n", idle.peak_kib / 1024.0);
    for (const Kind& kind : kinds) {
        // The child always ends well: what is measured is what the call cost until it ended.
        const auto run = vmq::bench::run_forked([&] {
            if (!kind.call(base))
                std::fprintf(stderr, "endless-%s: the call answered as if the reply had ended\n", kind.name);
            return 0;
        });
        std::printf("endless-%s: peak_mib=%.1f limit_mib=%.1f seconds=%.2f\n", kind.name,
                    run.peak_kib / 1024.0, kind.limit / 1048576.0, run.seconds);
        std::fflush(stdout);
    }
    return 0;
}
