#include "fake_site/fake_site.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>

namespace vmq::test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

const char* reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "";
    }
}

// The port of an address of the kernel's socket table ("0100007F:1F90").
int table_port(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos)
        return -1;
    // The digits are hexadecimal: "1F90" gives 8080. The -1 stays when nothing can be parsed, and
    // no real port equals it.
    int port = -1;
    const std::string_view digits = address.substr(colon + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), port, 16);
    return port;
}

// The inode of this side of the TCP connection between our `local_port` and the
// client's `remote_port`, from the kernel's socket table; 0 when there is none.
unsigned long connection_inode(int local_port, int remote_port) {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        // Both ends of a loopback connection can be in this table, so the order of the ports
        // matters: ours must be the local one.
        if (inode != 0 && table_port(local) == local_port && table_port(remote) == remote_port)
            return inode;
    }
    return 0;
}

// cpp-httplib gives handlers no access to the connection; faults that must write
// their own bytes (a reason phrase, a cut body, no reply at all) find it by its
// ports: the kernel's socket table names its inode, and the one descriptor of ours
// that links to that inode is the connection. Only names are read on the way, no
// other descriptor is touched: the process's other threads open and close theirs
// meanwhile.
int connection_socket(const httplib::Request& req) {
    const unsigned long inode = connection_inode(req.local_port, req.remote_port);
    if (inode == 0)
        return -1;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        // A descriptor closed since the listing makes read_symlink() return an empty path, which
        // matches nothing and is passed over.
        if (std::filesystem::read_symlink(entry.path(), unreadable).native() != wanted)
            continue;
        int fd = -1;
        const std::string name = entry.path().filename().native();
        std::from_chars(name.data(), name.data() + name.size(), fd);
        return fd;
    }
    return -1;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, so the loop drops what went out and tries again.
        // A failure ends it silently.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A tenth of a second's worth at a time, until all is sent or the client is gone.
void send_slowly(int fd, std::string_view bytes, std::size_t per_second) {
    // At 1000 bytes per second a piece is 100 bytes. The minimum of 1 keeps the loop moving for
    // rates under 10, which therefore send about 10 bytes per second.
    const std::size_t piece = std::max<std::size_t>(1, per_second / 10);
    while (!bytes.empty()) {
        const std::string_view now = bytes.substr(0, piece);
        for (std::string_view left = now; !left.empty();) {
            ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        bytes.remove_prefix(now.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void send_endlessly(int fd, std::string_view pattern) {
    std::string block;
    // Copies of the pattern are joined to at least 64 KiB so that a short body does not cost one
    // send() per copy. An empty pattern becomes spaces, without which this loop would never end.
    while (block.size() < (std::size_t{64} << 10))
        block += pattern.empty() ? std::string_view(" ") : pattern;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (std::size_t sent = 0; sent < kEndlessCap && std::chrono::steady_clock::now() < until;) {
        const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

bool fault_matches(const std::string& key, const std::string& path) {
    if (!key.empty() && key.back() == '*')
        return path.starts_with(std::string_view(key).substr(0, key.size() - 1));
    return key == path;
}

} // namespace

std::string api_path(std::string_view endpoint) {
    return std::string(kApiPath) + std::string(endpoint);
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

std::string LoggedRequest::query() const {
    auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

Reply Reply::json(std::string body, int status) {
    return Reply{status, std::move(body), "application/json", {}};
}
Reply Reply::text(std::string body, int status) {
    return Reply{status, std::move(body), "text/plain; charset=utf-8", {}};
}
Reply Reply::bytes(std::string body, int status) {
    return Reply{status, std::move(body), "application/octet-stream", {}};
}

std::optional<std::string> Call::param(const std::string& key) const {
    if (!http.has_param(key.c_str()))
        return std::nullopt;
    return http.get_param_value(key.c_str());
}

std::optional<std::string> Call::bearer() const {
    auto value = header("authorization");
    if (!value || !value->starts_with("Bearer "))
        return std::nullopt;
    return value->substr(7);
}

FakeSite::FakeSite(int port) : server_(std::make_unique<httplib::Server>()) {
    // A client that hangs up early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Each delayed or held request blocks a worker, so the pool leaves room for many of them
    // beside ordinary traffic. The server takes ownership of the pool.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_->set_keep_alive_timeout(1);
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { handle(req, &res); };
    // One catch-all per method: the route table of our own can grow while serving.
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    server_->Put(".*", dispatch);
    server_->Patch(".*", dispatch);
    server_->Delete(".*", dispatch);
    // Binding happens before the thread starts, so the port is known and a failure can be thrown
    // while there is no thread to join.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        throw std::runtime_error("fake site: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returning only once the server runs lets callers connect at once and means that stop() in
    // the destructor finds a running server.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSite::~FakeSite() {
    {
        // Held workers must be let go before the join: the listening thread ends only when its
        // pool has finished, and a worker stuck in wait_release() would block it forever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++release_generation_;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

std::string FakeSite::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
std::string FakeSite::api_base() const {
    return origin() + std::string(kApiPath);
}

void FakeSite::route(const std::string& method, const std::string& pattern, RouteHandler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back(Route{method, std::regex(pattern), std::move(handler)});
}

void FakeSite::set_fault(const std::string& method, const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    // A second fault for the same method and path replaces the first, its remaining count
    // included.
    faults_[{method, path}] = std::move(fault);
}

void FakeSite::clear_fault(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_.erase({method, path});
}

void FakeSite::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void FakeSite::release() {
    {
        std::lock_guard lock(mutex_);
        // Holds compare against this counter instead of a flag: a request held at 3 goes on at 4,
        // while one that arrives afterwards notes 4 and waits for 5.
        ++release_generation_;
    }
    changed_.notify_all();
}

std::size_t FakeSite::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool FakeSite::wait_held(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

std::vector<LoggedRequest> FakeSite::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<LoggedRequest> FakeSite::requests_to(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<LoggedRequest> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out),
                 [&](const LoggedRequest& r) { return r.path == path; });
    return out;
}

void FakeSite::clear_requests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

bool FakeSite::wait_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Counts the entries now in the log, so clear_requests() starts the count anew.
    return changed_.wait_for(lock, limit, [&] { return log_.size() >= count; });
}

std::optional<Fault> FakeSite::take_fault(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->first.first != method || !fault_matches(it->first.second, path))
            continue;
        Fault fault = it->second;
        // A limited fault counts down per matching request: with times 2 the first request leaves
        // 1, the second reaches 0 and erases the entry. The copy taken above stays valid after
        // that.
        if (it->second.times > 0 && --it->second.times == 0)
            faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

void FakeSite::wait_release() {
    std::unique_lock lock(mutex_);
    // The generation is noted before the hold is announced, and under the same lock, so a
    // release() prompted by wait_held() is certain to change it. wait() gives up the mutex while
    // it sleeps.
    unsigned long generation = release_generation_;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
    --held_;
}

void FakeSite::handle(const httplib::Request& req, void* response) {
    auto& res = *static_cast<httplib::Response*>(response);
    LoggedRequest logged{req.method, req.path, req.target, {}, req.body};
    for (const auto& [key, value] : req.headers)
        logged.headers.emplace_back(key, value);
    RouteHandler handler;
    std::smatch match;
    {
        std::lock_guard lock(mutex_);
        // Logged before any fault applies, so even a held or dropped request shows up in
        // requests().
        log_.push_back(logged);
        // Searched from the back so that later routes win. The handler is copied because it runs
        // after the lock is gone, when routes_ may have grown and moved its elements.
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == req.method && std::regex_match(req.path, match, it->pattern)) {
                handler = it->handler;
                break;
            }
        }
    }
    changed_.notify_all();

    std::optional<Fault> fault = take_fault(req.method, req.path);
    if (fault && fault->delay.count() > 0)
        std::this_thread::sleep_for(fault->delay);
    // A delay or plain hold comes before the route runs, so the reply reflects the state after the
    // wait.
    if (fault && fault->hold && !fault->hold_after)
        wait_release();

    // The route runs even when its answer will be replaced or never sent, so its side effects
    // happen as they would when a reply is lost on the way. `match` points into req.path, which
    // outlives this call.
    Reply reply = handler ? handler(Call{req, match, logged})
                          : Reply::json(R"({"code":"rest_no_route","message":"No route"})", 404);
    if (!fault) {
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers)
            res.set_header(key.c_str(), value.c_str());
        res.set_content(reply.body, reply.content_type.c_str());
        return;
    }

    // Faulted replies are written to the connection directly, then it is closed.
    int fd = connection_socket(req);
    if (fd < 0) {
        res.status = 500;
        res.set_content("fake site: connection not found", "text/plain");
        return;
    }
    // shutdown() ends the conversation but leaves the descriptor open, since the HTTP library owns
    // it. If it were closed here, another thread could reuse the number before the library closes
    // it again.
    if (fault->close) {
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    // Unset fields fall back to the route's reply, and the reason follows the final status: a
    // fault with only 503 sends "Service Unavailable". Content type and headers stay the route's
    // own.
    int status = fault->status.value_or(reply.status);
    std::string body = fault->body.value_or(reply.body);
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + fault->reason.value_or(reason_of(status)) + "\r\n";
    head += "Content-Type: " + reply.content_type + "\r\n";
    for (const auto& [key, value] : reply.headers)
        head += key + ": " + value + "\r\n";
    if (fault->endless) {
        send_all(fd, head + "Connection: close\r\n\r\n");
        send_endlessly(fd, body);
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    // The length is taken before truncation: a 500-byte body with truncate 100 announces 500 and
    // delivers 100, so the client sees a cut transfer.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    send_all(fd, head);
    std::string_view rest(body);
    if (fault->truncate)
        rest = rest.substr(0, std::min(*fault->truncate, rest.size()));
    // hold_after counts within what truncation left: with truncate 100 and hold_after 300, all 100
    // bytes go out before the wait and nothing after it.
    if (fault->hold && fault->hold_after) {
        std::size_t first = std::min(*fault->hold_after, rest.size());
        send_all(fd, rest.substr(0, first));
        rest.remove_prefix(first);
        wait_release();
    }
    if (fault->rate > 0)
        send_slowly(fd, rest, fault->rate);
    else
        send_all(fd, rest);
    ::shutdown(fd, SHUT_RDWR);
}

} // namespace vmq::test
