/*
 * Parses semantic versions and ranks them. Parsing cuts the text from the right, first the build
 * part, then the pre-release part, and leaves three core numbers. Comparison relies on what
 * parsing enforced, above all that numeric identifiers have no leading zeros.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace vmq {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Accepts "0" but not "01". A number too large for 64 bits makes from_chars report an error, so it
// is refused rather than wrapped.
bool read_number(std::string_view s, std::uint64_t& out) {
    if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) {
        return false;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Empty parts are kept ("1..2" gives "1", "" and "2"), which lets the callers' checks reject stray
// dots.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(dot + 1);
    }
}

int compare_identifier(const std::string& a, const std::string& b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    // Without leading zeros the longer number is the larger, so "9" ranks below "10". Equal
    // lengths compare as text, and no conversion can overflow.
    if (a_num && b_num) {
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        return a.compare(b);
    }
    // A numeric identifier ranks below one with letters or hyphens.
    if (a_num != b_num) {
        return a_num ? -1 : 1;
    }
    return a.compare(b);
}

} // namespace

Result<SemanticVersion> parse_semver(std::string_view text) {
    auto invalid = [&] { return fail("\"" + std::string(text) + "\" is not a semantic version"); };
    std::string_view rest = text;
    // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the dash must not
    // start a pre-release.
    std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        for (auto id : split_dots(rest.substr(plus + 1))) {
            if (!identifier_chars(id)) {
                return invalid();
            }
        }
        rest = rest.substr(0, plus);
    }
    SemanticVersion v;
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
    // single identifier "x-y".
    std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        for (auto id : split_dots(rest.substr(dash + 1))) {
            // The leading-zero rule covers purely numeric identifiers: "01" is refused, "0a" is
            // accepted.
            if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id.front() == '0')) {
                return invalid();
            }
            // Stores a copy, so the result does not depend on the caller's text.
            v.pre.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split_dots(rest);
    if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
        !read_number(core[2], v.patch)) {
        return invalid();
    }
    return v;
}

int compare_semver(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) {
        return a.major < b.major ? -1 : 1;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor ? -1 : 1;
    }
    if (a.patch != b.patch) {
        return a.patch < b.patch ? -1 : 1;
    }
    // A release without a pre-release part follows every pre-release of it.
    if (a.pre.empty() || b.pre.empty()) {
        // Two versions without a pre-release part are equal here; otherwise 1.0.0-rc ranks below
        // 1.0.0.
        return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    }
    std::size_t n = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < n; ++i) {
        int c = compare_identifier(a.pre[i], b.pre[i]);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal, so the shorter list comes first: 1.0.0-alpha ranks below
    // 1.0.0-alpha.1.
    if (a.pre.size() == b.pre.size()) {
        return 0;
    }
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

} // namespace vmq
