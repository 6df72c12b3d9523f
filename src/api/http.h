#pragma once
// A small blocking HTTP/1.1 client over libcurl, shared by every part of the
// launcher that talks HTTP (site calls, the release document, downloads).
//
// - TLS peers are verified against the system's roots; only http and https.
// - Proxies come from the standard environment variables only.
// - Redirects are followed here, not by libcurl, so that headers marked sensitive
//   (the bearer token) are dropped as soon as a hop leaves the original origin
//   (scheme, host and port): they never reach another site or a plain-http copy.
// - `abort` abandons a request from another thread within about 50 ms; that is
//   how callers put their own time-outs on a call. The calling thread's abort flag
//   (common/thread_abort.h) does the same, which is how quitting ends them.
// - The transfers run through the one transfer loop (transfer.h), which owns the
//   abort flags, the stall limit and the time-out.

#include "api/address.h"
#include "api/outcome.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmq::http {

struct Header {
    std::string name;
    std::string value;
    // Never printed, and dropped on a redirect to another origin.
    bool sensitive = false;
};

struct Request {
    std::string method = "GET";
    // Absolute http or https address; `query` is appended to it, form-urlencoded.
    std::string url;
    QueryPairs query;
    std::vector<Header> headers;
    // Sent as is; give it a content-type header.
    std::optional<std::string> body;
    // Set from any thread to abandon the request.
    const std::atomic<bool>* abort = nullptr;
    // Limit on the whole exchange, redirects included; zero means none.
    std::chrono::milliseconds timeout{0};
    // A hop that receives nothing for this long (no head, no body byte) fails as
    // timed out; zero means none. For long transfers that must not hang.
    std::chrono::milliseconds stall_limit{0};
    // Hops followed before giving up; zero answers the redirect itself.
    int max_redirects = 10;
    // A reply body longer than this fails as unreadable once it passes it (or at
    // once when its announced length does), before it is all received; none means
    // no limit. The bytes within it are handed on first (body_bound.h).
    std::optional<std::uint64_t> max_body;
};

struct ResponseHead {
    int status = 0;
    // The reason phrase exactly as the server sent it (may be empty).
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    // The address that gave this reply, after redirects.
    std::string url;

    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The Content-Length, when it is one plain decimal number.
    std::optional<std::uint64_t> content_length() const;
};

struct Response {
    ResponseHead head;
    std::string body;
};

enum class FailureKind {
    build,    // the request cannot be formed; nothing was sent
    send,     // no reply head: resolution, connection, TLS, reset, time-out
    redirect, // too many hops, or a hop to an address that cannot be followed
    body,     // the reply head arrived but the body could not be read to its end
    aborted,  // the abort flag was set
    stopped,  // the caller's chunk handler ended the transfer
};

struct Failure {
    FailureKind kind = FailureKind::send;
    // The address of the hop that failed, with its query (empty for `build`).
    std::string address;
    bool timed_out = false;
    bool connect = false;
    // The body passed the request's `max_body`.
    bool too_long = false;
    // libcurl's own words, or the limit that was passed; never holds a header value.
    std::string detail;
};

// Receives the final reply head; answer false to end the call without reading the body.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Receives the body as it arrives; answer false to end the transfer.
using ChunkHandler = std::function<bool(std::string_view)>;
// An exception of either handler ends the transfer, and `stream` throws it again
// once libcurl has let go: it never unwinds through libcurl's frames.

// One client holds one connection cache; use it from one thread at a time. A fresh
// client per call shares nothing with other calls.
class Client {
  public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The whole reply, body included, whatever its status.
    Outcome<Response, Failure> fetch(const Request& request);

    // The reply head; the body goes to `on_chunk` unless `on_head` declines it.
    Outcome<ResponseHead, Failure> stream(const Request& request, const HeadHandler& on_head,
                                          const ChunkHandler& on_chunk);

  private:
    // libcurl's handle and the transfer loop, kept out of this header.
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

} // namespace vmq::http
