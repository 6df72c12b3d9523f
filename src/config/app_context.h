#pragma once
// Everything the shell needs to open the pages, compiled in and assembled once per
// start. Nothing here is read from disk or from the running system.

#include "config/asset_table.h"
#include "config/permissions.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vmq {

struct WindowConfig {
    std::string label;
    std::string url; // start page, relative to the pages' origin
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;

    std::string text() const;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct BuildSettings {
    std::string frontend_dist; // relative to the configuration's folder
    std::string dev_url;
};

constexpr int window_icon_size = 32;
using WindowIcon = std::array<std::uint8_t, window_icon_size * window_icon_size * 4>; // RGBA

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    // The content-security policy of every page answer: the one the pages were built
    // under (their table's).
    std::string csp;
    BuildSettings build;
    std::vector<std::string> bundle_icons;
    // Plugin name -> its settings as JSON text, in insertion order.
    std::vector<std::pair<std::string, std::string>> plugins;
    std::vector<std::string> deep_link_schemes;
    std::vector<std::string> update_endpoints;
    std::string update_pubkey;
    PackageInfo package;
    WindowIcon default_window_icon{};
    GrantTable grants;
    AssetTable assets;
};

// The site origin, update key and version this program was built with.
std::string compiled_site_origin();
std::string compiled_update_pubkey();
std::string launcher_version();
// The application identifier, which also names the launcher's data folder.
std::string launcher_identifier();

// Builds the context around the pages' table, which it then owns.
AppContext build_app_context(AssetTable assets);

// Body of the thread that builds the context: fills `slot` and returns it.
AppContext& app_context_entry(AppContext& slot, AssetTable assets);

} // namespace vmq
