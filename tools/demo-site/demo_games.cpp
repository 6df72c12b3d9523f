/*
 * Loads the demo games into memory once, then switches which version of each the site serves.
 * load_demo_games reads the index, the files of each version and the patches that lead to it from
 * versions loaded before. DemoPublisher keeps the result unchanged and, under its mutex, carries
 * each switch to the file store, to its own publication map and, once a site store is attached, to
 * the library documents. The routes share ownership of the publisher and go through its public
 * methods.
 */
#include "demo_games.h"

#include "common/sha256.h"
#include "demo_files.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vmq::demo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The platforms a game's files are published for: the desktop ones.
constexpr const char* desktop_platforms[] = {"pc", "mac"};

// Every regular file under the folder, by path relative to it, in path order.
Result<std::vector<test::FixtureFile>> read_tree(const fs::path& folder) {
    std::error_code ec;
    std::vector<test::FixtureFile> files;
    // With an error code, a missing folder or a failed step ends the loop instead of throwing; the
    // check after the loop tells that apart from the plain end.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        auto bytes = read_existing_file(it->path());
        if (!bytes.ok())
            return bytes.err();
        // generic_string writes forward slashes on every system, so the paths can be compared with
        // those in the index. Patches are attached later, by add_deltas.
        files.push_back({it->path().lexically_relative(folder).generic_string(), std::move(*bytes), {}, {}});
    }
    if (ec)
        return fail(folder.string() + ": " + ec.message());
    // A directory is walked in no set order; sorting makes the list the same on each run.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// Null when there is no such file. The pointer leads into version.files, so it holds only while
// that vector is unchanged.
const test::FixtureFile* find_file(const DemoVersion& version, const std::string& path) {
    for (const test::FixtureFile& f : version.files)
        if (f.path == path)
            return &f;
    return nullptr;
}

const DemoVersion* find_version(const std::vector<DemoVersion>& versions, const std::string& name) {
    for (const DemoVersion& v : versions)
        if (v.version == name)
            return &v;
    return nullptr;
}

// Hangs each patch on the new version's file, keyed by the hash of the old file it applies to.
// Only versions already loaded can be patched from, so the index must list them oldest first. A
// missing key throws here and is caught in load_demo_games.
Result<void> add_deltas(const fs::path& dir, const std::string& slug, const json& deltas,
                        const std::vector<DemoVersion>& earlier, DemoVersion& version) {
    for (const json& d : deltas) {
        const std::string path = d.at("path");
        const std::string patch = d.at("patch");
        const DemoVersion* from = find_version(earlier, d.at("fromVersion"));
        const test::FixtureFile* old_file = from ? find_file(*from, path) : nullptr;
        auto it = std::find_if(version.files.begin(), version.files.end(),
                               [&](const test::FixtureFile& f) { return f.path == path; });
        // Refuses a patch whose starting version is unknown, or whose file is absent from either
        // the old version or the new one.
        if (old_file == nullptr || it == version.files.end())
            return fail("demo-games.json: a patch of " + slug + " names no pair of files: " + path);
        // The patch's path is relative to the index's folder but is published relative to the
        // game's: for slug "quiet-harbor", "quiet-harbor/p/a" is read below dir and served as
        // "p/a".
        auto bytes = read_existing_file(dir / patch);
        if (!bytes.ok())
            return bytes.err();
        // Signed and served by its path below the game's folder, like the game's own files.
        it->deltas.push_back(
            {sha256_hex(old_file->bytes), fs::path(patch).lexically_relative(slug).generic_string(), *bytes});
    }
    return ok();
}

} // namespace

// All or nothing: the first file, patch or entry that fails ends the load with its error, and no
// partial list is returned.
Result<std::vector<DemoGameFiles>> load_demo_games(const fs::path& dir) {
    auto text = read_existing_file(dir / "demo-games.json");
    if (!text.ok())
        return text.err();
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object, so the
    // next check catches bad text and a wrong shape alike. is_object must come first there,
    // because value() throws on anything else.
    const json index = json::parse(*text, nullptr, false);
    if (!index.is_object() || !index.value("games", json()).is_array())
        return fail((dir / "demo-games.json").string() + ": not a games index");
    std::vector<DemoGameFiles> games;
    // at() and the conversions throw on a missing key or a wrong type; the catch below turns that
    // into an ordinary error.
    try {
        for (const json& g : index["games"]) {
            DemoGameFiles game{g.at("slug"), g.at("distribution"), {}, std::nullopt};
            for (const json& v : g.at("versions")) {
                auto files = read_tree(dir / v.at("folder").get<std::string>());
                if (!files.ok())
                    return files.err();
                DemoVersion version{v.at("version"), std::move(*files)};
                if (auto added =
                        add_deltas(dir, game.slug, v.value("deltas", json::array()), game.versions, version);
                    !added.ok())
                    return added.err();
                // Added only after its patches are resolved, so a version cannot be patched from
                // itself.
                game.versions.push_back(std::move(version));
            }
            // publish_all relies on this: it takes index 0 or size() - 1, and neither exists in an
            // empty list.
            if (game.versions.empty())
                return fail("demo-games.json: " + game.slug + " has no version");
            // Optional; a game without it keeps an empty manifest, and the sprites route answers
            // 404 for it.
            if (g.contains("sprites")) {
                auto manifest = read_existing_file(dir / g["sprites"].get<std::string>());
                if (!manifest.ok())
                    return manifest.err();
                game.sprite_manifest = std::move(*manifest);
            }
            games.push_back(std::move(game));
        }
    } catch (const json::exception& e) {
        return fail((dir / "demo-games.json").string() + ": " + e.what());
    }
    return games;
}

DemoPublisher::DemoPublisher(std::vector<DemoGameFiles> games, std::shared_ptr<test::GameStore> files,
                             std::string origin)
    : games_(std::move(games)), files_(std::move(files)), origin_(std::move(origin)) {}

// Does not rewrite the libraries itself, so the store should already be filled from the current
// publication(). Until this call, publishing reaches only the file store and the map.
void DemoPublisher::attach(std::shared_ptr<test::SiteStore> site) {
    std::lock_guard lock(mutex_);
    site_ = std::move(site);
}

// The caller holds mutex_ and passes an index within game.versions.
void DemoPublisher::publish_locked(const DemoGameFiles& game, std::size_t index) {
    const DemoVersion& version = game.versions[index];
    for (const char* platform : desktop_platforms)
        files_->publish(
            test::FixtureGame{game.slug, platform, version.version, game.distribution, version.files});
    PublishedVersion listed{version.version, game.distribution, {}};
    // Counts down without letting the unsigned index wrap, since the test comes before the
    // decrement: index 1 lists versions 1 and 0, then stops. Versions newer than the published one
    // are left out.
    for (std::size_t i = index + 1; i-- > 0;)
        listed.newest_first.push_back(game.versions[i].version);
    // Must come before the edit below, which builds the libraries from this map. That edit runs
    // with mutex_ held, so its callback must not call the publisher's locking methods.
    published_[game.slug] = std::move(listed);
    if (site_)
        site_->edit([&](test::SiteData& data) { set_libraries(data, origin_, published_); });
}

Result<void> DemoPublisher::publish(const std::string& slug, const std::string& version) {
    std::lock_guard lock(mutex_);
    for (const DemoGameFiles& game : games_) {
        if (game.slug != slug)
            continue;
        for (std::size_t i = 0; i < game.versions.size(); ++i) {
            if (game.versions[i].version == version) {
                publish_locked(game, i);
                return ok();
            }
        }
        return fail("no version " + version + " of " + slug);
    }
    return fail("no game " + slug);
}

// Holds the lock for the whole round, so no single publish can fall between two games.
void DemoPublisher::publish_all(bool oldest) {
    std::lock_guard lock(mutex_);
    for (const DemoGameFiles& game : games_)
        publish_locked(game, oldest ? 0 : game.versions.size() - 1);
}

// Hands out a copy made under the lock, so the caller can read it while versions are being
// switched.
Publication DemoPublisher::publication() const {
    std::lock_guard lock(mutex_);
    return published_;
}

// Takes no lock, because games_ never changes after construction. An unknown slug and a game
// without a manifest both give nullopt.
std::optional<std::string> DemoPublisher::sprite_manifest(const std::string& slug) const {
    for (const DemoGameFiles& game : games_)
        if (game.slug == slug)
            return game.sprite_manifest;
    return std::nullopt;
}

void add_demo_game_routes(test::FakeSite& site, std::shared_ptr<DemoPublisher> publisher) {
    site.route("POST", "/demo/publish", [publisher](const test::Call& call) {
        // A parameter left out becomes an empty string and is then answered like an unknown slug
        // or version.
        const std::string slug = call.param("slug").value_or("");
        const std::string version = call.param("version").value_or("");
        if (auto published = publisher->publish(slug, version); !published.ok())
            return test::Reply::text(published.error() + "\n", 404);
        return test::Reply::json(json{{"slug", slug}, {"version", version}}.dump());
    });
    site.route("GET", test::api_path("/sprites"), [publisher](const test::Call& call) {
        const auto manifest = publisher->sprite_manifest(call.param("slug").value_or(""));
        if (!manifest)
            return test::Reply::json(R"({"code":"not_found","message":"No sprite manifest."})", 404);
        return test::Reply::json(*manifest);
    });
}

} // namespace vmq::demo
