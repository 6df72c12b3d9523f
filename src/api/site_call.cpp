#include "api/site_call.h"

#include "api/http.h"
#include "json/codec.h"

namespace vmq {

Outcome<std::string, SiteError> site_call(std::string_view api_base, const SiteRequest& request) {
    http::Request req;
    req.method = request.method;
    req.url = std::string(api_base) + request.path;
    req.query = request.query;
    req.abort = request.abort;
    if (request.token)
        req.headers.push_back({"authorization", "Bearer " + *request.token, true});
    if (request.body) {
        req.headers.push_back({"content-type", "application/json", false});
        req.body = json::to_json(*request.body);
    }

    http::Client client;
    const bool status_rule = request.status_rule;
    std::string body;
    auto head = client.stream(
        req,
        [status_rule](const http::ResponseHead& h) {
            return !(status_rule && h.status >= 400 && h.status <= 599);
        },
        [&body](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
    if (!head.ok())
        return transport_error(head.failure());
    if (status_rule && head->status >= 400 && head->status <= 599)
        return status_error(head.value());
    return body;
}

} // namespace vmq
