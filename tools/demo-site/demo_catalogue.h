#pragma once
// The demo catalogue: a profile, a few games on every platform, a calendar and
// reviews, with generated cover pictures served by the demo site itself.

#include "fake_site/fake_site.h"
#include "fake_site/site_routes.h"

#include <map>
#include <string>
#include <vector>

namespace vmq::demo {

// What the library says of a game whose files the site publishes.
struct PublishedVersion {
    std::string version;
    std::string distribution;
    std::vector<std::string> newest_first; // the published version and those before it
};
// slug -> its published version; games without files keep the catalogue's own version.
using Publication = std::map<std::string, PublishedVersion>;

test::SiteData demo_site_data(const std::string& origin, const Publication& published);

// Rewrites the library documents of every platform for what is published now.
void set_libraries(test::SiteData& data, const std::string& origin, const Publication& published);

// Serves "/demo/art/<slug>-<kind>.svg" (kind "cover" or "banner").
void add_demo_art_routes(test::FakeSite& site);

} // namespace vmq::demo
