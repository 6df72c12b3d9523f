#include "api/site_api.h"

#include "api/site_call.h"
#include "json/value.h"

namespace vmq {
namespace {

SiteRequest authorized_get(std::string path, const std::string& token, const std::atomic<bool>* abort) {
    SiteRequest r;
    r.path = std::move(path);
    r.token = token;
    r.abort = abort;
    return r;
}

} // namespace

Outcome<Me, SiteError> fetch_me(std::string_view api_base, const std::string& token,
                                const std::atomic<bool>* abort) {
    return site_fetch<Me>(api_base, authorized_get("/me", token, abort), me_from_json);
}

Outcome<Library, SiteError> fetch_library(std::string_view api_base, const std::string& token,
                                          const std::string& platform, const std::atomic<bool>* abort) {
    SiteRequest r = authorized_get("/library", token, abort);
    r.query = {{"platform", platform}};
    return site_fetch<Library>(api_base, r, library_from_json);
}

Outcome<std::vector<CalendarEntry>, SiteError>
fetch_calendar(std::string_view api_base, const std::string& token, const std::atomic<bool>* abort) {
    auto calendar =
        site_fetch<Calendar>(api_base, authorized_get("/calendar", token, abort), calendar_from_json);
    if (!calendar.ok())
        return calendar.failure();
    return std::move(calendar.value().entries);
}

Outcome<SignResp, SiteError> sign_paths(std::string_view api_base, const std::string& token,
                                        const std::string& game, const std::string& platform,
                                        const std::vector<std::string>& paths,
                                        const std::atomic<bool>* abort) {
    json::Value::Array path_values(paths.begin(), paths.end());
    json::Value::Object body;
    body.emplace("game", game);
    body.emplace("paths", std::move(path_values));
    body.emplace("platform", platform);
    SiteRequest r = authorized_get("/sign", token, abort);
    r.method = "POST";
    r.body = json::Value(std::move(body));
    return site_fetch<SignResp>(api_base, r, sign_resp_from_json);
}

} // namespace vmq
