/*
 * Builds the JSON documents and SVG pictures that the demo site answers with, all drawn from one
 * constant table of games. demo_site_data fills a complete SiteData at the start, while
 * set_libraries rebuilds only the library documents, so it can run again after a publication
 * changes and leave tokens, reviews and calendar alone. Where a game has a publication, that
 * decides its version; the table's own is the fallback. The picture links in the documents lead
 * back to add_demo_art_routes, which finds the game again by the slug in the path.
 */
#include "demo_catalogue.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace vmq::demo {
namespace {

using nlohmann::json;

// One row of the table. The slug joins a game to its publication, its reviews and its picture
// paths, so it must be unique and spelled alike in all of them.
struct DemoGame {
    const char* slug;
    const char* title;
    const char* version;
    // The lowest account tier that unlocks the game; 0 leaves it open to every tier from 0 up.
    int required_tier;
    bool completed;
    const char* updated_at;
    const char* description;
    // Background colour of the generated pictures, pasted into the SVG as it stands.
    const char* hue;
};

// The versions here are those listed when the site publishes no files.
const DemoGame games[] = {
    {"moonlit-letters", "Moonlit Letters", "1.1", 1, false, "2026-11-02T18:30:00Z",
     "A correspondence across a sleeping city, one letter a night.", "#3b4a8c"},
    {"quiet-harbor", "Quiet Harbor", "1.1", 0, true, "2026-09-14T09:00:00Z",
     "A fishing town, a lighthouse keeper and a summer that will not end.", "#2d7a6e"},
    {"paper-comets", "Paper Comets", "0.7.1", 2, false, "2026-12-01T12:00:00Z",
     "Three friends build a rocket out of school projects and stubbornness.", "#a2492f"},
    {"lantern-sketches", "Lantern Sketches", "1.0", 0, false, "2026-10-20T10:00:00Z",
     "The art book: lanterns, harbours and letters, sketched between chapters.", "#8a6a2c"},
};

// Falls back to a history of one when the slug has no publication, so the fallback's list of
// versions still starts with its current version: "lantern-sketches" without files gives version
// "1.0" and the list ["1.0"].
PublishedVersion published_or_listed(const DemoGame& g, const Publication& published) {
    if (const auto it = published.find(g.slug); it != published.end())
        return it->second;
    return PublishedVersion{g.version, "bundle", {g.version}};
}

// One library entry. Only "platform" differs between the platforms' copies of a game. "unlocked"
// is worked out here: "paper-comets" needs tier 2, so an account of tier 2 has it unlocked and one
// of tier 1 does not.
json game_json(const DemoGame& g, const PublishedVersion& v, const std::string& platform,
               const std::string& origin, int account_tier) {
    // The common start of the picture links; the endings added below must stay the two kinds that
    // the art route matches.
    std::string art = origin + "/demo/art/" + g.slug;
    // The JSON library turns a brace list of pairs that begin with a string into an object. Lists
    // meant as arrays are therefore spelled json::array, even with a single item.
    return json{
        {"slug", g.slug},
        {"title", g.title},
        {"requiredTier", g.required_tier},
        {"version", v.version},
        {"distribution", v.distribution},
        {"displayVersion", v.version},
        {"unlocked", account_tier >= g.required_tier},
        {"platform", platform},
        {"platforms", {{"pc", true}, {"mac", true}, {"android", false}}},
        {"completed", g.completed},
        {"updatedAt", g.updated_at},
        {"description", g.description},
        {"cover", art + "-cover.svg"},
        {"banner", art + "-banner.svg"},
        {"screenshots", json::array({art + "-banner.svg"})},
        {"changelog", "New chapter and a round of fixes."},
        {"versionsNewestFirst", v.newest_first},
        {"rating", {{"avg", 4.5}, {"ratingCount", 8}, {"reviewCount", 2}}},
    };
}

// Title and hue go into the markup unescaped, so the table must hold no characters special to XML.
// The width rule allows 80% of the width for the title plus two letters: "Moonlit Letters" has 15
// letters, so a 600x900 cover gets min(90, 4800 / 102) = 47, and a 1200x400 banner gets min(40,
// 9600 / 102) = 40.
std::string svg(const std::string& title, const std::string& hue, int width, int height) {
    // A tenth of the height, but narrow enough that the whole title fits across
    // (a sans-serif letter is about 0.6 of the font size wide).
    const int font_size = std::min(height / 10, width * 8 / (6 * static_cast<int>(title.size() + 2)));
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\"><rect width=\"100%\" height=\"100%\" fill=\"" + hue +
           "\"/><text x=\"50%\" y=\"50%\" fill=\"#fff\" font-family=\"sans-serif\" font-size=\"" +
           std::to_string(font_size) + "\" text-anchor=\"middle\" dominant-baseline=\"middle\">" + title +
           "</text></svg>";
}

// Shared by the profile, the library documents and the "unlocked" flags, so that the three agree
// on the player's tier.
constexpr int account_tier = 2;

} // namespace

// Replaces the stored text of each platform's library whole, and touches no other field of the
// data. The origin must be the one the site is reached at, since the picture links are absolute.
void set_libraries(test::SiteData& d, const std::string& origin, const Publication& published) {
    // Android gets the same list as the others, though each entry's "platforms" says false for it.
    for (const char* platform : {"pc", "mac", "android"}) {
        json list = json::array();
        for (const auto& g : games)
            list.push_back(game_json(g, published_or_listed(g, published), platform, origin, account_tier));
        d.libraries[platform] = json{{"tier", account_tier}, {"games", list}}.dump();
    }
}

// An empty publication is fine: each game then shows the table's version. The caller may still
// change fields of the result, such as approve_on_poll, before handing it to the site.
test::SiteData demo_site_data(const std::string& origin, const Publication& published) {
    test::SiteData d;
    // A token that works without pairing, for scripted runs (vmq-run --token demo-token).
    d.tokens["demo-token"] = false;
    const int tier = account_tier;
    d.me = json{{"userId", 1001}, {"name", "Demo Player"}, {"tier", tier}, {"source", "patreon"}}.dump();
    set_libraries(d, origin, published);
    // The same shape as a platform's library, but with no games in it.
    d.library_fallback = json{{"tier", tier}, {"games", json::array()}}.dump();
    // This entry is written out by hand, so its slug, title and picture path must follow the table
    // if that changes. secondsUntil is a constant 30 days (30 * 86400), not worked out from the
    // date.
    d.calendar = json{{"entries", json::array({json{{"date", "2027-01-20T18:00:00Z"},
                                                    {"gameSlug", "paper-comets"},
                                                    {"title", "Paper Comets"},
                                                    {"version", "0.8.0"},
                                                    {"coverUrl", origin + "/demo/art/paper-comets-cover.svg"},
                                                    {"tier", 2},
                                                    {"isForecast", true},
                                                    {"secondsUntil", 2592000}}})}}
                     .dump();
    for (const auto& g : games) {
        // The figures hang together: the distribution adds up to the 8 ratings, and four 4s with
        // four 5s average (16 + 20) / 8 = 4.5. Change them along with the rating in game_json. The
        // reviews name the table's version, whatever is published.
        d.reviews[g.slug] = json{{"summary", {{"avg", 4.5}, {"ratingCount", 8}, {"reviewCount", 2}}},
                                 {"reviews", json::array({json{{"author", "Mira"},
                                                               {"rating", 5.0},
                                                               {"reviewText", "Lovely writing."},
                                                               {"gameVersion", g.version},
                                                               {"perspective", "Main route"},
                                                               {"createdAt", 1760000000}},
                                                          json{{"author", "Tom"},
                                                               {"rating", 4.0},
                                                               {"reviewText", "Good pacing."},
                                                               {"gameVersion", g.version},
                                                               {"perspective", "Main route"},
                                                               {"createdAt", 1750000000}}})},
                                 {"distribution", json::array({0, 0, 0, 4, 4})}}
                                .dump();
    }
    return d;
}

void add_demo_art_routes(test::FakeSite& site) {
    // The last "-cover" or "-banner" splits the name, so "paper-comets-cover.svg" gives the slug
    // "paper-comets" and the kind "cover". The pattern takes lower-case letters and hyphens only;
    // a slug with a digit would need it widened.
    site.route("GET", "/demo/art/([a-z-]+)-(cover|banner)\\.svg", [](const test::Call& call) {
        const std::string slug = call.match[1];
        const bool cover = call.match[2] == "cover";
        for (const auto& g : games) {
            if (slug != g.slug)
                continue;
            // Covers are upright, 600x900; banners are wide, 1200x400.
            test::Reply reply{
                200, svg(g.title, g.hue, cover ? 600 : 1200, cover ? 900 : 400), "image/svg+xml", {}};
            return reply;
        }
        // Reached when the path has the right form but its slug is not in the table.
        return test::Reply::text("no such picture", 404);
    });
}

} // namespace vmq::demo
