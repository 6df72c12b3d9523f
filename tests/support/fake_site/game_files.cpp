/*
 * Publishes fixture games through the fake site as a JSON manifest, download links and a binary
 * bundle of many files. publish() puts the file bytes into the file store and the game into a map;
 * the routes look things up anew on each request, so a test can change games or switches in
 * between. The getters copy their data out under the mutex, and replies are built without it. The
 * route handlers share ownership of the store and keep it alive along with the site's routes.
 */
#include "fake_site/game_files.h"

#include "common/sha256.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace vmq::test {
namespace {

using json = nlohmann::json;

std::string url_path(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned so that the indexes below stay within the table: a space becomes
    // %20 and the byte 0xC3 becomes %C3. Slashes are kept because they separate folders.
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

std::string file_name(const FixtureGame& game, const std::string& path) {
    return game.slug + "/" + game.platform + "/" + path;
}

std::string manifest_json(const FixtureGame& game) {
    json files = json::array();
    for (const FixtureFile& f : game.files) {
        // A fixture's own sha256 or patch_size wins over the computed one, which lets a test
        // publish a manifest that disagrees with the bytes.
        json entry = {
            {"path", f.path}, {"size", f.bytes.size()}, {"sha256", f.sha256.value_or(sha256_hex(f.bytes))}};
        if (!f.deltas.empty()) {
            json deltas = json::array();
            for (const FixtureDelta& d : f.deltas)
                deltas.push_back({{"fromSha256", d.from_sha256},
                                  {"patchUrl", d.patch_path},
                                  {"patchSize", d.patch_size.value_or(d.patch.size())}});
            entry["deltas"] = deltas;
        }
        files.push_back(entry);
    }
    return json{{"game", game.slug},
                {"version", game.version},
                {"platform", game.platform},
                {"distribution", game.distribution},
                {"files", files}}
        .dump();
}

struct Asked {
    std::string game;
    std::string platform;
    std::vector<std::string> paths;
};

std::optional<Asked> read_asked(const std::string& body) {
    // With exceptions off, broken JSON gives a discarded value, which is no object. That test must
    // come first, because value() throws on anything but an object; a missing key yields null and
    // fails its type test.
    const json doc = json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.value("game", json()).is_string() ||
        !doc.value("platform", json()).is_string() || !doc.value("paths", json()).is_array())
        return std::nullopt;
    Asked asked{doc["game"], doc["platform"], {}};
    for (const auto& p : doc["paths"]) {
        if (!p.is_string())
            return std::nullopt;
        asked.paths.push_back(p);
    }
    return asked;
}

Reply bad_request() {
    return Reply::json(
        R"({"code":"rest_invalid_param","message":"Missing parameter(s): game, paths, platform"})", 400);
}

} // namespace

FixtureGame fixture_game(std::vector<FixtureFile> files, std::string version, std::string distribution) {
    FixtureGame game;
    game.version = std::move(version);
    game.distribution = std::move(distribution);
    game.files = std::move(files);
    return game;
}

// Writes the path length in 4 bytes, the path, the content size in 8 bytes and the content, both
// numbers with the highest byte first. For "a.txt" holding "hi" that is 00 00 00 05, the path,
// seven zero bytes and 02, then "hi": 19 bytes in all.
std::string bundle_record(const std::string& path, const std::string& content) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(path.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((n >> shift) & 0xFF);
    out += path;
    const auto size = static_cast<std::uint64_t>(content.size());
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>((size >> shift) & 0xFF);
    out += content;
    return out;
}

void GameStore::publish(FixtureGame game) {
    // Files go in before the game, so a manifest does not list a file before it can be fetched.
    // Files of an earlier publish() that the new one lacks stay in the file store.
    for (const FixtureFile& f : game.files) {
        files_->put(file_name(game, f.path), f.bytes);
        for (const FixtureDelta& d : f.deltas)
            files_->put(file_name(game, d.patch_path), d.patch);
    }
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(game.slug, game.platform);
    games_[key] = std::move(game);
}

void GameStore::set_bundle(BundleSwitches switches) {
    std::lock_guard lock(mutex_);
    bundle_ = std::move(switches);
}

void GameStore::set_unsigned(std::set<std::string> paths) {
    std::lock_guard lock(mutex_);
    unsigned_ = std::move(paths);
}

std::optional<FixtureGame> GameStore::game(const std::string& slug, const std::string& platform) const {
    std::lock_guard lock(mutex_);
    const auto it = games_.find({slug, platform});
    if (it == games_.end())
        return std::nullopt;
    return it->second;
}

GameStore::BundleSwitches GameStore::bundle() const {
    std::lock_guard lock(mutex_);
    return bundle_;
}

std::set<std::string> GameStore::unsigned_paths() const {
    std::lock_guard lock(mutex_);
    return unsigned_;
}

std::shared_ptr<GameStore> add_game_routes(FakeSite& site) {
    auto store = std::make_shared<GameStore>();
    add_file_routes(site, store->files());

    site.route("GET", api_path("/manifest"), [store](const Call& call) {
        const auto game = store->game(call.param("game").value_or(""), call.param("platform").value_or(""));
        if (!game)
            return Reply::json(R"({"code":"not_found","message":"No such game."})", 404);
        return Reply::json(manifest_json(*game));
    });

    const std::string origin = site.origin();
    site.route("POST", api_path("/sign"), [store, origin](const Call& call) {
        const auto asked = read_asked(call.logged.body);
        if (!asked)
            return bad_request();
        const auto left_out = store->unsigned_paths();
        json urls = json::object();
        for (const std::string& p : asked->paths) {
            // A path left out gets no entry rather than an error. Paths unknown to the game get a
            // link too, as nothing here looks them up. The file route matches the path alone, so
            // the query does not affect it.
            if (!left_out.contains(p))
                urls[p] = origin + "/files/" + url_path(asked->game + "/" + asked->platform + "/" + p) +
                          "?expires=1900000000&signature=sig";
        }
        return Reply::json(json{{"expiresAt", 1900000000}, {"urls", urls}}.dump());
    });

    site.route("POST", api_path("/bundle"), [store](const Call& call) {
        const auto asked = read_asked(call.logged.body);
        if (!asked)
            return bad_request();
        const auto game = store->game(asked->game, asked->platform);
        if (!game)
            return Reply::json(R"({"code":"not_found","message":"No such game."})", 404);
        const auto switches = store->bundle();
        std::string body;
        for (const auto& [path, content] : switches.extra)
            body += bundle_record(path, content);
        // Each round goes through the asked paths in order: a and b with repeat 2 give a, b, a, b,
        // and repeat 0 gives neither.
        for (int round = 0; round < switches.repeat; ++round)
            for (const std::string& p : asked->paths) {
                // omit is tested before replace, so a path in both is left out. A replacement is
                // sent even for a path the game does not have; without one, an unknown path is
                // skipped silently.
                if (switches.omit.contains(p))
                    continue;
                if (const auto it = switches.replace.find(p); it != switches.replace.end()) {
                    body += bundle_record(p, it->second);
                    continue;
                }
                for (const FixtureFile& f : game->files) {
                    if (f.path == p) {
                        body += bundle_record(p, f.bytes);
                        break;
                    }
                }
            }
        // The explicit length copies the end marker whole, even if it contains zero bytes.
        if (!switches.no_end)
            body.append(kBundleEnd, sizeof kBundleEnd);
        return Reply::bytes(std::move(body));
    });
    return store;
}

} // namespace vmq::test
