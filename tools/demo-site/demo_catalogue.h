#pragma once
// The demo catalogue: a profile, a few games on every platform, a calendar and
// reviews, with generated cover pictures served by the demo site itself.

#include "fake_site/fake_site.h"
#include "fake_site/site_routes.h"

#include <string>

namespace vmq::demo {

test::SiteData demo_site_data(const std::string& origin);

// Serves "/demo/art/<slug>-<kind>.svg" (kind "cover" or "banner").
void add_demo_art_routes(test::FakeSite& site);

} // namespace vmq::demo
