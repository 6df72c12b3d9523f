/*
 * Gathers compiled-in constants, the permission grants, a drawn icon and the pages' table into one
 * context value. The version string is the single source for both the text form and the parsed
 * package version. The build must define the site origin and update key, or compilation stops. The
 * entry function runs the whole assembly and assigns the caller's slot only at the end, so an
 * exception on the way leaves the slot as it was.
 */
#include "config/app_context.h"

#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#ifndef VMQ_SITE_ORIGIN
#error "VMQ_SITE_ORIGIN must be set by the build"
#endif
#ifndef VMQ_UPDATE_PUBKEY
#error "VMQ_UPDATE_PUBKEY must be set by the build"
#endif

namespace vmq {

namespace {

constexpr std::string_view product_version = "0.8.17";

// Takes decimal digits only: a sign, a space, an empty text or a value beyond 64 bits throws.
// Comparing `end` with the text's end rejects leftovers such as "3x", which from_chars alone would
// accept as 3.
std::uint64_t parse_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument("bad version number");
    return value;
}

// Constant input: a failure here is a broken build and ends the context thread.
SemVer parse_semver(std::string_view text) {
    SemVer version;
    // The build part is cut off before the dash is looked for, because it may hold dashes itself:
    // "1.2.3+a-b" has no pre-release. "1.2.3-rc.1+5" gives build "5", then pre "rc.1", and leaves
    // "1.2.3" for the numbers.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    const std::size_t first = text.find('.');
    // With no point at all, `first` + 1 wraps round to 0, which is a valid start for the search;
    // the check below then throws. A third point ends up in the patch text and fails in
    // parse_number.
    const std::size_t second = text.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        throw std::invalid_argument("bad version");
    version.major = parse_number(text.substr(0, first));
    version.minor = parse_number(text.substr(first + 1, second - first - 1));
    version.patch = parse_number(text.substr(second + 1));
    return version;
}

// A round violet badge with a light "V": drawn once, so no image file ships.
WindowIcon draw_window_icon() {
    // Zeroed pixels are fully transparent, so the corners skipped below need no writing.
    WindowIcon icon{};
    // The centre is 15.5, between two pixels, which makes the badge symmetric; the radius of 15.5
    // just reaches the edge pixels.
    constexpr double centre = (window_icon_size - 1) / 2.0;
    for (int y = 0; y < window_icon_size; ++y) {
        for (int x = 0; x < window_icon_size; ++x) {
            // Rows from the top, four bytes a pixel: the last pixel starts at (31 * 32 + 31) * 4 =
            // 4092 and ends the array at 4095.
            std::uint8_t* px = &icon[static_cast<std::size_t>((y * window_icon_size + x) * 4)];
            const double dx = x - centre;
            const double dy = y - centre;
            if (std::sqrt(dx * dx + dy * dy) > 15.5)
                continue;
            // The two strokes of the V meet at the bottom centre.
            const double t = (y - 7.0) / 18.0;
            // Half the gap between the strokes shrinks from 9 at row 7 to 0 at row 25. On row 16,
            // t is 0.5 and half is 4.5, so columns 9 to 13 and 18 to 22 are light.
            const double half = (1.0 - t) * 9.0;
            const bool stroke = t >= 0.0 && t <= 1.0 && std::abs(std::abs(dx) - half) < 2.2;
            px[0] = stroke ? 0xf2 : 0x6b;
            px[1] = stroke ? 0xee : 0x4c;
            px[2] = stroke ? 0xff : 0xc9;
            px[3] = 0xff;
        }
    }
    return icon;
}

} // namespace

std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        out += "-" + pre;
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::string compiled_site_origin() {
    return VMQ_SITE_ORIGIN;
}

std::string compiled_update_pubkey() {
    return VMQ_UPDATE_PUBKEY;
}

std::string launcher_version() {
    return std::string(product_version);
}

std::string launcher_identifier() {
    return "com.quenwick.launcher";
}

AppContext build_app_context(AssetTable assets) {
    AppContext context;
    context.product_name = "VelmoraLauncher";
    context.version = launcher_version();
    context.identifier = launcher_identifier();

    WindowConfig main;
    // The grant table names its window by this label; with another label, check_operation would
    // refuse every shell operation of the window.
    main.label = "main";
    main.url = "index.html";
    main.title = "Velmora Launcher";
    main.width = 1380;
    main.height = 880;
    main.min_width = 1080;
    main.min_height = 720;
    main.center = true;
    context.windows.push_back(main);

    context.build.dev_url = "http://localhost:1420/";
    context.build.frontend_dist = "../dist";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};

    context.deep_link_schemes = {"velmora"};
    // The path begins with a slash, so the origin must end without one.
    context.update_endpoints = {compiled_site_origin() + "/wp-json/vmq-launcher/v1/launcher/latest"};
    context.update_pubkey = compiled_update_pubkey();
    // The link scheme is spelled out here and in deep_link_schemes; change both together.
    context.plugins.emplace_back("deep-link", R"({"desktop":{"schemes":["velmora"]}})");
    // Reads the endpoint and key set above, so it must come after them. Both are quoted as JSON
    // strings rather than pasted in raw.
    context.plugins.emplace_back("updater", R"({"endpoints":[)" + json::quoted(context.update_endpoints[0]) +
                                                R"(],"pubkey":)" + json::quoted(context.update_pubkey) + "}");

    context.package.name = "VelmoraLauncher";
    context.package.version = parse_semver(product_version);
    context.package.authors = "you";
    context.package.description = "Velmora app";
    context.package.crate_name = "client";

    context.grants = build_grant_table();
    context.default_window_icon = draw_window_icon();
    // The policy is copied out before the table is moved; in the other order it would be read from
    // a moved-from string.
    context.csp = assets.content_policy;
    context.assets = std::move(assets);
    return context;
}

AppContext& app_context_entry(AppContext& slot, AssetTable assets) {
    // The slot must outlive the thread, and other threads may read it only after that thread has
    // been joined.
    slot = build_app_context(std::move(assets));
    return slot;
}

} // namespace vmq
