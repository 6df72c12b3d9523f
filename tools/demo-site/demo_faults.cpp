/*
 * Turns the query of POST /demo/fault into faults on the running site. parse_fault_setting checks
 * and translates the parameters without touching the site, and the route then applies the result
 * to each method it covers and lets held requests go. A query that fails the checks is answered
 * with 400 and changes nothing.
 */
#include "demo_faults.h"

#include <charconv>

namespace vmq::demo {
namespace {

// The error bodies the site's REST layer sends, so the launcher reads them as it
// would read the real site's.
std::string error_body(const std::string& code, const std::string& message, int status) {
    // Code and message are pasted in unescaped, so callers must pass text without quotes or
    // backslashes.
    return R"({"code":")" + code + R"(","message":")" + message + R"(","data":{"status":)" +
           std::to_string(status) + "}}";
}

} // namespace

// An empty string stands for a parameter that was not given, and the first check that fails
// supplies the error. Endpoint "/library" with mode "slow" and nothing else gives the path under
// the REST base, method "*" and a delay of 8000 ms.
Result<FaultSetting> parse_fault_setting(const std::string& endpoint, const std::string& path,
                                         const std::string& method, const std::string& mode,
                                         const std::string& ms) {
    FaultSetting s;
    // The two are equal when both are given or both are missing, so exactly one of them gets past
    // this line.
    if (endpoint.empty() == path.empty())
        return fail("give either endpoint or path");
    if (!endpoint.empty() && endpoint != "*" && endpoint.front() != '/')
        return fail("endpoint must start with / or be *");
    if (!path.empty() && path.front() != '/')
        return fail("path must start with /");
    // An endpoint gets the REST base put in front, and "*" becomes a prefix for everything under
    // it; a path is used as it came.
    s.path = endpoint.empty() ? path : test::api_path(endpoint == "*" ? "*" : endpoint);
    s.method = method.empty() ? "*" : method;
    if (s.method != "*" && s.method != "GET" && s.method != "POST")
        return fail("method must be GET, POST or *");
    if (mode == "normal") {
        s.normal = true;
    } else if (mode == "hang") {
        s.fault.hold = true;
    } else if (mode == "slow") {
        // Stands when ms is empty. The other modes never look at ms, so a bad value there is not
        // reported.
        int value = 8000;
        if (!ms.empty()) {
            // from_chars stops at the first character that is no digit and still reports success,
            // so the end is compared too: "12x" reads 12 but is refused. A number too large for
            // int comes back as an error code.
            auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), value);
            if (ec != std::errc() || end != ms.data() + ms.size() || value < 0)
                return fail("ms must be a whole number of milliseconds");
        }
        s.fault.delay = std::chrono::milliseconds(value);
    } else if (mode == "500") {
        s.fault.status = 500;
        s.fault.body =
            error_body("internal_server_error", "There has been a critical error on this website.", 500);
    } else if (mode == "503") {
        s.fault.status = 503;
        s.fault.body = error_body("maintenance", "Briefly unavailable for scheduled maintenance.", 503);
    } else if (mode == "401") {
        s.fault.status = 401;
        s.fault.body = error_body("vmq_invalid_token", "Invalid or expired token.", 401);
    } else if (mode == "cut") {
        s.fault.truncate = 12;
    } else if (mode == "malformed") {
        // The status is a success, so the trouble shows only when the body is parsed: it breaks
        // off inside the first game.
        s.fault.status = 200;
        s.fault.body = R"({"games": [{"slug": "moonlit-letters", )";
    } else if (mode == "drop") {
        s.fault.close = true;
    } else {
        return fail("mode must be normal, hang, slow, 500, 503, 401, cut, malformed or drop");
    }
    return s;
}

void add_demo_fault_routes(test::FakeSite& site) {
    site.route("POST", "/demo/fault", [&site](const test::Call& call) {
        // Looked at before anything else, so a reset needs no endpoint or mode. Only the
        // parameter's presence counts, not its value.
        if (call.param("reset")) {
            site.clear_faults();
            site.release();
            return test::Reply::json(R"({"reset":true})");
        }
        auto setting = parse_fault_setting(call.param("endpoint").value_or(""),
                                           call.param("path").value_or(""), call.param("method").value_or(""),
                                           call.param("mode").value_or(""), call.param("ms").value_or(""));
        if (!setting.ok())
            return test::Reply::text(setting.error() + "\n", 400);
        // set_fault and clear_fault are given one method at a time, so "*" is spelled out as both
        // here.
        for (const char* method : {"GET", "POST"}) {
            if (setting->method != "*" && setting->method != method)
                continue;
            if (setting->normal)
                site.clear_fault(method, setting->path);
            else
                site.set_fault(method, setting->path, setting->fault);
        }
        // Requests left hanging by an earlier setting answer now (a hang set again
        // holds only the requests that come after).
        site.release();
        return test::Reply::json(R"({"path":")" + setting->path + R"("})");
    });
}

} // namespace vmq::demo
