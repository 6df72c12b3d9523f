#pragma once
// The demo games that make_demo_games.py writes, read from its folder and
// published on the demo site one version at a time, with their sprite manifests.

#include "common/result.h"
#include "demo_catalogue.h"
#include "fake_site/game_files.h"
#include "fake_site/site_routes.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vmq::demo {

struct DemoVersion {
    std::string version;
    std::vector<test::FixtureFile> files; // with the patches from the version before
};

struct DemoGameFiles {
    std::string slug;
    std::string distribution;
    std::vector<DemoVersion> versions; // oldest first
    std::optional<std::string> sprite_manifest;
};

// Reads DIR/demo-games.json and every file it names.
Result<std::vector<DemoGameFiles>> load_demo_games(const std::filesystem::path& dir);

// Which version of each game the site serves; switching one rewrites the library.
class DemoPublisher {
  public:
    DemoPublisher(std::vector<DemoGameFiles> games, std::shared_ptr<test::GameStore> files,
                  std::string origin);

    // The site's library documents must be rewritten from here on.
    void attach(std::shared_ptr<test::SiteStore> site);
    // Fails for an unknown slug or version.
    Result<void> publish(const std::string& slug, const std::string& version);
    void publish_all(bool oldest);
    Publication publication() const;
    std::optional<std::string> sprite_manifest(const std::string& slug) const;

  private:
    void publish_locked(const DemoGameFiles& game, std::size_t index);

    const std::vector<DemoGameFiles> games_;
    const std::shared_ptr<test::GameStore> files_;
    const std::string origin_;
    mutable std::mutex mutex_;
    std::shared_ptr<test::SiteStore> site_;
    Publication published_;
};

// POST "/demo/publish?slug=S&version=V" switches a game's published version;
// GET "/sprites?slug=S&platform=P" under the REST base answers its sprite manifest.
void add_demo_game_routes(test::FakeSite& site, std::shared_ptr<DemoPublisher> publisher);

} // namespace vmq::demo
