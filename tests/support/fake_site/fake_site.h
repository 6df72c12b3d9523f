#pragma once
// An in-process stand-in for the studio site: cpp-httplib on 127.0.0.1 with an
// ephemeral port, a route table, per-route faults and a log of every request.
//
// Adding routes from another file of this folder (without editing this one):
//
//     // fake_site/files.h
//     void add_file_routes(vmq::test::FakeSite& site, std::shared_ptr<FileStore> files);
//
//     // fake_site/files.cpp
//     void add_file_routes(FakeSite& site, std::shared_ptr<FileStore> files) {
//         site.route("GET", "/files/(.+)", [files](const Call& call) {
//             return Reply::bytes(files->read(call.match[1]));
//         });
//     }
//
// Paths are full request paths; `api_path("/manifest")` gives the path under the
// REST base. Routes may be added at any time; a later route for the same path wins.
// Faults apply to every route, yours included, with no code of your own:
//
//     site.set_fault("GET", api_path("/me"), {.status = 503});
//     site.set_fault("GET", "/files/*", {.truncate = 100, .times = 1});  // "*": prefix

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace vmq::test {

inline constexpr std::string_view kApiPath = "/wp-json/vmq-launcher/v1";

// Where an endless body gives up, so that a client without a limit ends too.
inline constexpr std::size_t kEndlessCap = std::size_t{1} << 30;

// The request path of an endpoint under the REST base.
std::string api_path(std::string_view endpoint);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct LoggedRequest {
    std::string method;
    std::string path;   // decoded
    std::string target; // as sent: path and raw query
    HeaderList headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    // The raw query text after "?", or "".
    std::string query() const;
};

// What a route answers.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    HeaderList headers;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200);
    static Reply bytes(std::string body, int status = 200);
};

// One request as a route sees it.
struct Call {
    const httplib::Request& http;
    std::smatch match; // of the route's pattern against the decoded path
    const LoggedRequest& logged;

    std::optional<std::string> param(const std::string& key) const;
    std::optional<std::string> header(std::string_view name) const { return logged.header(name); }
    // The token of an "authorization: Bearer ..." header.
    std::optional<std::string> bearer() const;
};

using RouteHandler = std::function<Reply(const Call&)>;

// A change to how a route answers. Unset fields keep the route's own reply.
struct Fault {
    std::optional<int> status = std::nullopt;
    std::optional<std::string> reason = std::nullopt; // the reason phrase sent (may be empty)
    std::optional<std::string> body = std::nullopt;   // sent instead of the route's body, as is
    std::chrono::milliseconds delay{0};               // wait before answering
    bool hold = false;                                // wait for release() before answering
    std::optional<std::size_t> hold_after =
        std::nullopt;   // with hold: send the head and this many body bytes first
    bool close = false; // close the connection without any reply
    std::optional<std::size_t> truncate = std::nullopt; // send this many body bytes, announce them all, close
    std::size_t rate = 0; // send the body at about this many bytes per second; 0: at once
    // Send the head without a length, then the body (or spaces) over and over as fast as
    // the client reads, until it goes away, kEndlessCap bytes are sent or a minute passes.
    bool endless = false;
    // With endless: the body is sent once, then this over and over, in chunked
    // transfer coding (a stream that only its own end could stop).
    std::optional<std::string> repeat = std::nullopt;
    int times = 0; // requests it applies to; 0: every one
};

class FakeSite {
  public:
    // Port 0 takes a free ephemeral port.
    explicit FakeSite(int port = 0);
    ~FakeSite();
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    int port() const { return port_; }
    std::string origin() const;   // http://127.0.0.1:PORT
    std::string api_base() const; // origin() + kApiPath

    // `pattern` is a regular expression over the whole decoded path.
    void route(const std::string& method, const std::string& pattern, RouteHandler handler);

    // `path` is exact, or a prefix when it ends in "*".
    void set_fault(const std::string& method, const std::string& path, Fault fault);
    void clear_fault(const std::string& method, const std::string& path);
    void clear_faults();

    // Lets every held request go on; later holds wait for the next release().
    void release();
    std::size_t held() const;
    // Waits until `count` requests are held; false on time-out.
    bool wait_held(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    std::vector<LoggedRequest> requests() const;
    // The logged requests whose decoded path is `path`.
    std::vector<LoggedRequest> requests_to(const std::string& path) const;
    void clear_requests();
    bool wait_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        RouteHandler handler;
    };

    void handle(const httplib::Request& req, void* res);
    std::optional<Fault> take_fault(const std::string& method, const std::string& path);
    void wait_release();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Route> routes_;
    std::map<std::pair<std::string, std::string>, Fault> faults_;
    std::vector<LoggedRequest> log_;
    std::size_t held_ = 0;
    unsigned long release_generation_ = 0;
    bool stopping_ = false;
};

} // namespace vmq::test
