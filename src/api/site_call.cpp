/*
 * Sends one request to the site and offers the reply at three depths: as a stream of chunks, as a
 * head with the whole body, or as the body alone. Each depth is built on the one before, so the
 * headers, the status rule and the translation of failures are settled once, in the streaming
 * call.
 */
#include "api/site_call.h"

#include "json/codec.h"

#include <algorithm>
#include <optional>

namespace vmq {

namespace {

bool failing_status(int status) {
    return status >= 400 && status <= 599;
}

} // namespace

Outcome<http::ResponseHead, SiteError> site_stream(std::string_view api_base, const SiteRequest& request,
                                                   const http::HeadHandler& on_head,
                                                   const http::ChunkHandler& on_chunk) {
    http::Request req;
    req.method = request.method;
    req.url = std::string(api_base) + request.path;
    req.query = request.query;
    req.abort = request.abort;
    req.stall_limit = request.stall_limit;
    req.max_body = request.max_body;
    if (request.token)
        req.headers.push_back({"authorization", "Bearer " + *request.token, true});
    if (request.body) {
        req.headers.push_back({"content-type", "application/json", false});
        req.body = json::to_json(*request.body);
    }
    req.headers.insert(req.headers.end(), request.headers.begin(), request.headers.end());

    const bool status_rule = request.status_rule;
    std::optional<http::ResponseHead> accepted;
    http::Client client;
    auto head = client.stream(
        req,
        [&](const http::ResponseHead& h) {
            if (status_rule && failing_status(h.status))
                return false;
            // Recorded before on_head runs, so that a stop asked for by on_head itself also counts
            // as a stop after an accepted head.
            accepted = h;
            return on_head(h);
        },
        on_chunk);
    if (!head.ok()) {
        // A stop after an accepted head is a success and returns that head, although the body may
        // be incomplete. Without an accepted head it is reported as a failure.
        if (head.failure().kind == http::FailureKind::stopped && accepted)
            return std::move(*accepted);
        return transport_error(head.failure());
    }
    if (status_rule && failing_status(head->status))
        return status_error(head.value());
    return std::move(head).value();
}

Outcome<http::Response, SiteError> site_reply(std::string_view api_base, const SiteRequest& request) {
    std::string body;
    // Zero stands for no limit in the two handlers below, which then reserve nothing and leave
    // growth to the string.
    const std::uint64_t limit = request.max_body.value_or(0);
    auto head = site_stream(
        api_base, request,
        [&body, limit](const http::ResponseHead& h) {
            // Room for an announced length at once; the layer below has refused one over the limit.
            if (const auto length = h.content_length(); length && limit > 0 && *length <= limit)
                body.reserve(*length);
            return true;
        },
        [&body, limit](std::string_view chunk) {
            // Growing by doubling, but never past the limit: a body that fills it holds no more than it.
            const std::size_t needed = body.size() + chunk.size();
            // With a limit of 1,000, a capacity of 600 and 700 bytes needed, doubling would ask
            // for 1,200 and the limit brings that down to 1,000.
            if (needed > body.capacity() && limit > 0)
                body.reserve(std::min<std::uint64_t>(std::max(needed, 2 * body.capacity()), limit));
            body.append(chunk);
            return true;
        });
    if (!head.ok())
        return head.failure();
    return http::Response{std::move(head).value(), std::move(body)};
}

Outcome<std::string, SiteError> site_call(std::string_view api_base, const SiteRequest& request) {
    auto reply = site_reply(api_base, request);
    if (!reply.ok())
        return reply.failure();
    return std::move(reply.value().body);
}

} // namespace vmq
