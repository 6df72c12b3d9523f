#include "api/http.h"

#include "api/body_bound.h"
#include "api/curl_setup.h"
#include "api/transfer.h"
#include "common/thread_abort.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

namespace vmq::http {
namespace {

using Clock = std::chrono::steady_clock;

bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool valid_header_name(std::string_view name) {
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// A header value may hold any byte but the control characters (tab excepted).
bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(),
                        [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

bool valid_method(std::string_view method) {
    return !method.empty() &&
           std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string url_part(const curl::Url& url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, flags) != CURLUE_OK)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// The address parsed; null when it does not parse (or libcurl has no memory).
curl::Url parse_url(const std::string& address) {
    curl::Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

// scheme://host:port, with the default port filled in; empty when unparsable.
std::string origin_of(const std::string& address) {
    const curl::Url url = parse_url(address);
    if (!url)
        return {};
    std::string host = url_part(url, CURLUPART_HOST);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return url_part(url, CURLUPART_SCHEME) + "://" + host + ":" +
           url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// Resolves a Location value against the address that sent it; empty when the
// result is not an http or https address.
std::string resolve_location(const std::string& base, const std::string& location) {
    const curl::Url url = parse_url(base);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return {};
    std::string scheme = url_part(url, CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return {};
    return url_part(url, CURLUPART_URL);
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Hop {
    std::string method;
    std::string address;
    std::vector<Header> headers;
    std::optional<std::string> body;
};

// State shared with libcurl's callbacks during one hop.
struct Exchange {
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    bool follow = false;
    ResponseHead head;
    bool head_done = false;
    bool redirecting = false;
    bool declined = false;
    bool stopped = false;
    // Where the final reply's body stops being accepted.
    BodyBound bound;
    bool too_long = false;
    // What a handler threw, to be thrown again outside libcurl.
    std::exception_ptr thrown;
};

// A size as a reader would say it: whole MiB or KiB where it is one.
std::string size_text(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        ex.head.headers.clear();
        ex.head.reason.clear();
        auto first = line.find(' ');
        std::string_view rest = first == std::string_view::npos ? std::string_view{} : line.substr(first + 1);
        auto second = rest.find(' ');
        std::string_view code = rest.substr(0, second);
        ex.head.status = 0;
        for (char c : code) {
            if (c < '0' || c > '9')
                break;
            ex.head.status = ex.head.status * 10 + (c - '0');
        }
        if (second != std::string_view::npos)
            ex.head.reason = std::string(trim(rest.substr(second + 1)));
        return n;
    }
    if (trim(line).empty()) {
        if (ex.head.status >= 100 && ex.head.status < 200)
            return n; // an interim reply; the real head follows
        if (ex.follow && is_redirect(ex.head.status) && ex.head.header("location")) {
            ex.redirecting = true;
            return n;
        }
        ex.head_done = true;
        if (!ex.bound.admits(ex.head.content_length())) {
            ex.too_long = true;
            return 0;
        }
        try {
            if (ex.on_head && !(*ex.on_head)(ex.head)) {
                ex.declined = true;
                return 0;
            }
        } catch (...) {
            ex.thrown = std::current_exception();
            return 0;
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return n;
    ex.head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
    return n;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    size_t n = size * count;
    if (ex.redirecting || !ex.head_done)
        return n;
    // What lies within the bound goes on, so that a stream with an end of its own
    // may reach it; the transfer stops at the first byte past it.
    const std::string_view chunk = ex.bound.take(std::string_view(data, n));
    try {
        if (ex.on_chunk && !chunk.empty() && !(*ex.on_chunk)(chunk)) {
            ex.stopped = true;
            return 0;
        }
    } catch (...) {
        ex.thrown = std::current_exception();
        return 0;
    }
    if (ex.bound.passed()) {
        ex.too_long = true;
        return 0;
    }
    return n;
}

bool is_connect_failure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

bool abandoned(const Request& request) {
    return (request.abort && request.abort->load()) || thread_abandoned();
}

Failure make_failure(FailureKind kind, std::string address, std::string detail = {}) {
    Failure f;
    f.kind = kind;
    f.address = std::move(address);
    f.detail = std::move(detail);
    return f;
}

// The request's own faults, found before anything is sent.
std::optional<Failure> check_request(const Request& request) {
    if (!valid_method(request.method))
        return make_failure(FailureKind::build, {}, "invalid method");
    for (const auto& h : request.headers) {
        if (!valid_header_name(h.name) || !valid_header_value(h.value))
            return make_failure(FailureKind::build, {}, "invalid header");
    }
    return std::nullopt;
}

// Sets every option of one hop on the reset handle. `headers` must outlive the transfer.
void set_hop_options(CURL* easy, const Hop& hop, Exchange& ex, curl::HeaderList& headers) {
    curl_easy_reset(easy);
    curl::set_common_options(easy);
    curl_easy_setopt(easy, CURLOPT_URL, hop.address.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy tunnel's own "200 Connection established" is not the reply head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
    if (hop.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    if (hop.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    } else if (hop.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    // No "Expect: 100-continue" round trip before a body.
    curl::append(headers, "Expect:");
    // A POST gets libcurl's form content type unless the request names its own;
    // a bodiless one must carry none.
    if (std::none_of(hop.headers.begin(), hop.headers.end(),
                     [](const Header& h) { return iequals(h.name, "content-type"); }))
        curl::append(headers, "Content-Type:");
    for (const auto& h : hop.headers) {
        std::string line = h.name + ": " + h.value;
        if (h.value.empty())
            line = h.name + ";";
        curl::append(headers, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
}

// Runs the hop through the transfer loop until it ends, is abandoned, stalls or
// passes the request's time-out.
Result<transfer::Ended> run_hop(transfer::Driver& driver, CURL* easy, const Request& request,
                                Clock::time_point deadline) {
    transfer::Watch watch;
    watch.stop = request.abort;
    watch.stall_limit = request.stall_limit;
    if (request.timeout.count() > 0)
        watch.deadline = deadline;
    return driver.run(easy, watch);
}

// What the ended hop answers the call: its reply head, or its failure; none when
// the reply is a redirect to follow.
std::optional<Outcome<ResponseHead, Failure>> conclude_hop(const Hop& hop, Exchange& ex,
                                                           const Result<transfer::Ended>& run) {
    // The loop itself failed: the request may not have gone out, and no reply is complete.
    if (!run.ok())
        return make_failure(ex.head_done ? FailureKind::body : FailureKind::send, hop.address, run.error());
    const transfer::Ended& end = run.value();
    if (end.ending == transfer::Ending::stopped)
        return make_failure(FailureKind::aborted, hop.address, end.text);
    if (end.ending == transfer::Ending::stalled || end.ending == transfer::Ending::timed_out) {
        Failure f = make_failure(ex.head_done ? FailureKind::body : FailureKind::send, hop.address, end.text);
        f.timed_out = true;
        f.connect = !end.connected;
        return f;
    }
    if (ex.too_long) {
        Failure f = make_failure(FailureKind::body, hop.address,
                                 "the reply is longer than " + size_text(ex.bound.limit().value_or(0)));
        f.too_long = true;
        return f;
    }
    if (ex.declined) {
        ex.head.url = hop.address;
        return ex.head;
    }
    if (ex.stopped)
        return make_failure(FailureKind::stopped, hop.address, "stopped by the reader");
    if (end.code != CURLE_OK) {
        Failure f = make_failure(ex.head_done ? FailureKind::body : FailureKind::send, hop.address, end.text);
        // The address was checked above, so an unsupported protocol here is the
        // reply's (HTTP/0.9, a status below 100): the request went out, it is a send failure.
        if (end.code == CURLE_URL_MALFORMAT) {
            f.kind = FailureKind::build;
            f.address.clear();
        }
        f.timed_out = end.code == CURLE_OPERATION_TIMEDOUT;
        f.connect = !ex.head_done && (is_connect_failure(end.code) || (f.timed_out && !end.connected));
        return f;
    }
    if (!ex.redirecting) {
        ex.head.url = hop.address;
        return ex.head;
    }
    return std::nullopt;
}

// Turns the hop into the next one along the reply's redirect, or fails. Sensitive
// headers go once the hop leaves the first origin; a 301, 302 or 303 after other
// than GET or HEAD becomes a bodiless GET.
std::optional<Failure> follow_redirect(Hop& hop, const ResponseHead& head, const std::string& first_origin) {
    std::string next = resolve_location(hop.address, *head.header("location"));
    if (next.empty())
        return make_failure(FailureKind::redirect, hop.address,
                            "redirect to an address that cannot be followed");
    if (origin_of(next) != first_origin) {
        std::erase_if(hop.headers, [](const Header& h) { return h.sensitive; });
    }
    const int status = head.status;
    if ((status == 301 || status == 302 || status == 303) && hop.method != "GET" && hop.method != "HEAD") {
        hop.method = "GET";
        hop.body.reset();
        std::erase_if(hop.headers, [](const Header& h) {
            return iequals(h.name, "content-type") || iequals(h.name, "content-length");
        });
    }
    hop.address = std::move(next);
    return std::nullopt;
}

} // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
    const auto value = header("content-length");
    if (!value || value->empty() || value->size() > 19)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

struct Client::Handles {
    curl::Easy easy = curl::new_easy();
    transfer::Driver driver;
};

Client::Client() : handles_(std::make_unique<Handles>()) {}

Client::~Client() = default;

Outcome<Response, Failure> Client::fetch(const Request& request) {
    std::string body;
    auto head = stream(request, nullptr, [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    });
    if (!head.ok())
        return head.failure();
    return Response{std::move(head).value(), std::move(body)};
}

Outcome<ResponseHead, Failure> Client::stream(const Request& request, const HeadHandler& on_head,
                                              const ChunkHandler& on_chunk) {
    if (!handles_->easy)
        return make_failure(FailureKind::build, {}, "libcurl could not be initialised");
    if (auto refused = check_request(request))
        return *refused;
    Hop hop{request.method, address_with_query(request.url, request.query), request.headers, request.body};
    if (resolve_location(hop.address, hop.address).empty())
        return make_failure(FailureKind::build, {}, "invalid address");
    const std::string first_origin = origin_of(hop.address);
    const auto deadline = Clock::now() + request.timeout;

    for (int hops = 0;; ++hops) {
        if (abandoned(request))
            return make_failure(FailureKind::aborted, hop.address, "abandoned");
        Exchange ex;
        ex.on_head = on_head ? &on_head : nullptr;
        ex.on_chunk = on_chunk ? &on_chunk : nullptr;
        ex.follow = request.max_redirects > 0;
        if (request.max_body)
            ex.bound = BodyBound(*request.max_body);
        curl::HeaderList headers;
        set_hop_options(handles_->easy.get(), hop, ex, headers);
        const auto end = run_hop(handles_->driver, handles_->easy.get(), request, deadline);
        if (ex.thrown)
            std::rethrow_exception(ex.thrown);
        if (auto answer = conclude_hop(hop, ex, end))
            return std::move(*answer);
        if (hops >= request.max_redirects)
            return make_failure(FailureKind::redirect, hop.address, "too many redirects");
        if (auto refused = follow_redirect(hop, ex.head, first_origin))
            return *refused;
    }
}

} // namespace vmq::http
