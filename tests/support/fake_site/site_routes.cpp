/*
 * Answers the REST endpoints from one SiteData that the handlers share through a SiteStore.
 * Pairing issues a code, moves it from pending to approved and enters its token in the table that
 * refuse_token checks, so a paired token opens the guarded endpoints at once. Handlers touch the
 * data only inside edit, whose mutex is not recursive: a callback must not call edit or
 * refuse_token itself.
 */
#include "fake_site/site_routes.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace vmq::test {
namespace {

using nlohmann::json;

// library_doc finds the member "platform":"pc" in this text by its exact spelling, so it must stay
// there without spaces.
const char* const kFullGame =
    R"({"slug":"moonlit-letters","title":"Moonlit Letters","requiredTier":1,)"
    R"("version":"1.4.0","distribution":"archive","displayVersion":"1.4",)"
    R"("unlocked":true,"platform":"pc","platforms":{"pc":true,"mac":true,"android":false},)"
    R"("androidPackage":"com.quenwick.moonlit","androidVersionName":"1.4.0a",)"
    R"("completed":false,"isNtr":true,"ntrLevel":2,"displayOrder":3,)"
    R"("updatedAt":"2026-11-02T18:30:00Z","description":"Letters \u00e0 la lune.",)"
    R"("cover":"https://cdn.example.test/moonlit/cover.webp",)"
    R"("banner":"https://cdn.example.test/moonlit/banner.webp",)"
    R"("screenshots":["https://cdn.example.test/moonlit/1.webp","https://cdn.example.test/moonlit/2.webp"],)"
    R"("changelog":"Chapter 4.","patchNotes":"Fixed typos.",)"
    R"("storeLinks":[{"name":"Steam","url":"https://store.example.test/moonlit"}],)"
    R"("pending":{"version":"1.5.0","unlockTier":3,"unlocksAt":1893456000},)"
    R"("olderRelease":true,"versionsNewestFirst":["1.5.0","1.4.0","1.3.2"],)"
    R"("versionAliases":{"1.4":"1.4.0"},"releaseDate":1761000000,)"
    R"("rating":{"avg":4.5,"ratingCount":12,"reviewCount":3}})";

const char* const kMinimalGame = R"({"slug":"quiet-harbor","title":"Quiet Harbor","requiredTier":0,)"
                                 R"("version":"0.9","distribution":"file","unlocked":false})";

std::string library_doc(const std::string& platform) {
    std::string full = kFullGame;
    std::string minimal = kMinimalGame;
    if (platform != "pc") {
        // 15 is the length of the replaced text: 10 for the quoted name, 1 for the colon, 4 for
        // the quoted value. Were it not found, replace would throw std::out_of_range. The
        // "platforms" member does not match and stays the same in each document.
        full.replace(full.find(R"("platform":"pc")"), 15, R"("platform":")" + platform + "\"");
    }
    return R"({"tier":2,"games":[)" + full + "," + minimal + "]}";
}

Reply unauthorized(const char* code) {
    json body = {
        {"code", code}, {"message", "Sorry, you are not allowed to do that."}, {"data", {{"status", 401}}}};
    return Reply::json(body.dump(), 401);
}

// nullopt when the call carries a valid token, else the site's 401 reply.
std::optional<Reply> refuse_token(SiteStore& store, const Call& call) {
    auto token = call.bearer();
    if (!token)
        return unauthorized("rest_forbidden");
    // The lock ends with this check, so a handler reads its document in a second, separate step.
    // The return type is spelled out because the branches return a Reply and nullopt.
    return store.edit([&](SiteData& d) -> std::optional<Reply> {
        auto it = d.tokens.find(*token);
        if (it == d.tokens.end())
            return unauthorized("vmq_invalid_token");
        if (it->second)
            return unauthorized("vmq_token_revoked");
        return std::nullopt;
    });
}

// Keeps slashes, so the path's folders survive, and writes other reserved bytes as two hex digits:
// a space (0x20) becomes %20, and a two-byte UTF-8 letter becomes two such groups.
std::string percent_path(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum takes no negative values and a negative c would index hex out of
    // range.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0x0F];
    }
    return out;
}

Reply bad_request(const std::string& message) {
    json body = {{"code", "rest_invalid_param"}, {"message", message}, {"data", {{"status", 400}}}};
    return Reply::json(body.dump(), 400);
}

} // namespace

// Pairing codes, review replies and counters keep their defaults, so the first code issued is
// PAIR-1 and a review post succeeds.
SiteData fixture_site_data() {
    SiteData d;
    d.tokens = {{kValidToken, false}, {kRevokedToken, true}};
    d.me = R"({"userId":42,"name":"Avery Lin","tier":2,"source":"patreon"})";
    for (const char* platform : {"pc", "mac", "android"})
        d.libraries[platform] = library_doc(platform);
    d.library_fallback = R"({"tier":2,"games":[]})";
    d.calendar = R"({"entries":[)"
                 R"({"date":"2026-12-24T18:00:00Z","gameSlug":"moonlit-letters","title":"Moonlit Letters",)"
                 R"("version":"1.5.0","coverUrl":"https://cdn.example.test/moonlit/cover.webp","tier":3,)"
                 R"("isForecast":false,"secondsUntil":86400},)"
                 R"({"date":"2027-01-15","gameSlug":"quiet-harbor","title":"Quiet Harbor","version":"1.0",)"
                 R"("coverUrl":"","tier":1,"isForecast":true,"secondsUntil":2592000}]})";
    // The distribution adds up to ratingCount: 0+0+1+3+8 = 12.
    d.reviews[kFullSlug] =
        R"({"summary":{"avg":4.5,"ratingCount":12,"reviewCount":2},)"
        R"("reviews":[{"author":"Mira","rating":5,"reviewText":"Lovely.","gameVersion":"1.4.0",)"
        R"("perspective":"Ren","createdAt":1760000000},)"
        R"({"author":"Tom","rating":4,"reviewText":"Good pacing.","gameVersion":"1.3.2",)"
        R"("perspective":"Ellis","createdAt":1750000000}],)"
        R"("mine":[{"version":"1.4.0","displayVersion":"1.4","rating":4.5,"reviewText":"Mine.",)"
        R"("perspective":"Ren"}],"distribution":[0,0,1,3,8]})";
    // Known to the site, so not a 404, but without the members for reviews, own reviews and
    // distribution.
    d.reviews[kMinimalSlug] = R"({"summary":{}})";
    return d;
}

// Each handler holds the store by shared_ptr, so it lives as long as the routes do. A test that
// changes the data through the returned store while the site serves must go through edit.
std::shared_ptr<SiteStore> add_site_routes(FakeSite& site, SiteData data) {
    auto store = std::make_shared<SiteStore>();
    store->data = std::move(data);

    site.route("POST", api_path("/session/start"), [store](const Call&) {
        std::string code = store->edit([](SiteData& d) {
            std::string c = "PAIR-" + std::to_string(d.next_code++);
            d.pending_codes[c] = true;
            return c;
        });
        return Reply::json(json{{"code", code}}.dump());
    });

    site.route("GET", "/", [store](const Call& call) {
        auto code = call.param("vmq_pair");
        if (!code)
            return Reply::text("Velmora", 200);
        bool known = store->edit([&](SiteData& d) {
            // erase returns 0 for a code that is not pending, so opening the same link twice
            // approves once and then answers 404. The token for PAIR-1 is token-paired-PAIR-1.
            if (!d.pending_codes.erase(*code))
                return false;
            std::string token = "token-paired-" + *code;
            d.approved_codes[*code] = token;
            d.tokens[token] = false;
            return true;
        });
        return known ? Reply::text("Launcher paired. You can close this page.")
                     : Reply::text("Unknown or expired pairing code.", 404);
    });

    site.route("POST", api_path("/session/poll"), [store](const Call& call) {
        // With exceptions off, malformed text parses to a discarded value, which is not an object
        // and so gets the 400 below.
        json body = json::parse(call.logged.body, nullptr, false);
        if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
            return bad_request("Missing parameter(s): code");
        std::string code = body["code"];
        json answer = store->edit([&](SiteData& d) {
            // Only a pending code is approved here. The same poll then finds it among the approved
            // ones and already answers "paired".
            if (d.approve_on_poll && d.pending_codes.erase(code)) {
                d.approved_codes[code] = "token-paired-" + code;
                d.tokens["token-paired-" + code] = false;
            }
            // The code stays approved after this answer, so later polls get the same token again.
            if (auto it = d.approved_codes.find(code); it != d.approved_codes.end())
                return json{{"status", "paired"}, {"token", it->second}};
            if (d.pending_codes.count(code))
                return json{{"status", "pending"}, {"token", nullptr}};
            // Codes that were never issued end here too.
            return json{{"status", "expired"}, {"token", nullptr}};
        });
        return Reply::json(answer.dump());
    });

    site.route("GET", api_path("/me"), [store](const Call& call) {
        if (auto refused = refuse_token(*store, call))
            return *refused;
        // The lambda returns by value, so the document is copied under the lock. edit passes a
        // returned reference on as it is, and that would be read after the unlock.
        return Reply::json(store->edit([](SiteData& d) { return d.me; }));
    });

    site.route("GET", api_path("/library"), [store](const Call& call) {
        // The token comes before the parameters: a call lacking both gets 401, not 400.
        if (auto refused = refuse_token(*store, call))
            return *refused;
        auto platform = call.param("platform");
        if (!platform)
            return bad_request("Missing parameter(s): platform");
        return Reply::json(store->edit([&](SiteData& d) {
            auto it = d.libraries.find(*platform);
            return it == d.libraries.end() ? d.library_fallback : it->second;
        }));
    });

    site.route("GET", api_path("/calendar"), [store](const Call& call) {
        if (auto refused = refuse_token(*store, call))
            return *refused;
        return Reply::json(store->edit([](SiteData& d) { return d.calendar; }));
    });

    site.route("GET", api_path("/reviews"), [store](const Call& call) {
        if (auto refused = refuse_token(*store, call))
            return *refused;
        auto slug = call.param("game");
        if (!slug)
            return bad_request("Missing parameter(s): game");
        // An empty optional carries "no such slug" out of the lock, so an unknown game gets 404
        // where the library would fall back to a default document.
        auto doc = store->edit([&](SiteData& d) -> std::optional<std::string> {
            auto it = d.reviews.find(*slug);
            if (it == d.reviews.end())
                return std::nullopt;
            return it->second;
        });
        if (!doc)
            return Reply::json(
                R"({"code":"vmq_unknown_game","message":"Unknown game.","data":{"status":404}})", 404);
        return Reply::json(*doc);
    });

    site.route("POST", api_path("/review"), [store](const Call& call) {
        if (auto refused = refuse_token(*store, call))
            return *refused;
        return store->edit([](SiteData& d) {
            if (d.review_replies.empty())
                return Reply::json(R"({"success":true})");
            // Copied before pop_front destroys the queued reply.
            Reply next = d.review_replies.front();
            d.review_replies.pop_front();
            return next;
        });
    });

    // Taken once, here, and copied into the handler, so the site's origin must already be settled
    // when the routes are added.
    std::string origin = site.origin();
    site.route("POST", api_path("/sign"), [store, origin](const Call& call) {
        if (auto refused = refuse_token(*store, call))
            return *refused;
        json body = json::parse(call.logged.body, nullptr, false);
        // value() yields null for an absent member, so one type test covers both missing and
        // mistyped ones. It throws on anything but an object, hence is_object first.
        if (!body.is_object() || !body.value("game", json()).is_string() ||
            !body.value("platform", json()).is_string() || !body.value("paths", json()).is_array())
            return bad_request("Missing parameter(s): game, paths, platform");
        long long expires = store->edit([](SiteData& d) { return d.sign_expires_at; });
        std::string game = body["game"];
        std::string platform = body["platform"];
        json urls = json::object();
        for (const auto& path : body["paths"]) {
            // One path that is not a string refuses the whole request, while an empty list gets an
            // empty urls object.
            if (!path.is_string())
                return bad_request("Invalid parameter(s): paths");
            std::string p = path;
            // Keyed by the path as it was sent, so duplicates collapse into one entry, while the
            // address holds the encoded form. The signature is built from the path's length in
            // bytes: "a b.txt" ends in /a%20b.txt and gets sig-7.
            urls[p] = origin + "/files/" + percent_path(game + "/" + platform + "/" + p) +
                      "?expires=" + std::to_string(expires) + "&signature=sig-" + std::to_string(p.size());
        }
        return Reply::json(json{{"expiresAt", expires}, {"urls", urls}}.dump());
    });

    return store;
}

} // namespace vmq::test
