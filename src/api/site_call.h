#pragma once
// The one recipe every call to the site's REST namespace follows: a fresh client,
// base + path + form-urlencoded query, the bearer token as a sensitive header, a
// compact JSON body, the status rule (400-599 fail without reading the body),
// then the body read whole (site_call) or handed on as it arrives (site_stream).
// The calls themselves are in site_api.h.

#include "api/address.h"
#include "api/http.h"
#include "api/outcome.h"
#include "api/site_error.h"
#include "common/result.h"
#include "json/value.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmq {

// A site call that receives nothing (no head, no body byte) for this long fails as
// timed out, whatever limit its caller puts on the whole call.
inline constexpr std::chrono::milliseconds kSiteStallLimit{30'000};

// What ends a call early besides the site: a flag set from another thread (a
// time-out of the caller's, an install's cancel), and silence.
struct CallControl {
    CallControl() = default;
    CallControl(const std::atomic<bool>* abort_flag) : abort(abort_flag) {}

    const std::atomic<bool>* abort = nullptr;
    std::chrono::milliseconds stall_limit = kSiteStallLimit;
};

struct SiteRequest {
    std::string method = "GET";
    std::string path; // below the REST base, beginning with "/"
    QueryPairs query;
    std::optional<std::string> token;  // sent as "authorization: Bearer <token>"
    std::optional<json::Value> body;   // written compact, keys in ascending byte order
    std::vector<http::Header> headers; // sent besides those above
    bool status_rule = true;
    const std::atomic<bool>* abort = nullptr;                // set to abandon the call
    std::chrono::milliseconds stall_limit = kSiteStallLimit; // http::Request::stall_limit
    // Where reading the body stops and the call fails (http::Request::max_body);
    // every reply read whole has one, from reply_bounds.h.
    std::optional<std::uint64_t> max_body;

    void control(const CallControl& c) {
        abort = c.abort;
        stall_limit = c.stall_limit;
    }
};

// The reply head; the body goes to `on_chunk` as it arrives. `on_head` sees the
// head first (after the status rule) and may decline the body by answering false.
// A transfer that `on_chunk` ended by answering false is no failure: the head is
// answered, and the caller knows why it stopped. `api_base` is the launcher's REST
// base, or a loopback base in tests.
Outcome<http::ResponseHead, SiteError> site_stream(std::string_view api_base, const SiteRequest& request,
                                                   const http::HeadHandler& on_head,
                                                   const http::ChunkHandler& on_chunk);

// The whole reply, read whole: its head and its body.
Outcome<http::Response, SiteError> site_reply(std::string_view api_base, const SiteRequest& request);

// The reply body, read whole.
Outcome<std::string, SiteError> site_call(std::string_view api_base, const SiteRequest& request);

// site_call, then `read` (a record reader: Result<T>(std::string_view)) on the body;
// a reader failure is a decode failure.
template <class T, class Reader>
Outcome<T, SiteError> site_fetch(std::string_view api_base, const SiteRequest& request, Reader&& read) {
    auto body = site_call(api_base, request);
    if (!body.ok())
        return body.failure();
    Result<T> doc = read(std::string_view(body.value()));
    if (!doc.ok())
        return decode_error();
    return std::move(doc).value();
}

// The failure as a command answers it.
template <class T> Result<T> to_result(Outcome<T, SiteError>&& outcome) {
    if (!outcome.ok())
        return to_error(outcome.failure());
    return std::move(outcome).value();
}

} // namespace vmq
