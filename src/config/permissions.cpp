/*
 * Decides by text patterns what a window may call and which addresses may be opened. Everything is
 * refused unless an entry allows it: an unlisted operation, an unlisted window and a missing scope
 * all end in a no. Matching is case-sensitive throughout.
 */
#include "config/permissions.h"

#include <algorithm>

namespace vmq {

namespace {

constexpr std::string_view shell_prefix = "plugin:";

// Literal text with "*" matching any run of characters.
bool glob_match(std::string_view pattern, std::string_view text) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == text;
    if (!text.starts_with(pattern.substr(0, star)))
        return false;
    const std::string_view rest = pattern.substr(star + 1);
    // Tries each length for the star, from nothing up to the whole remaining text. For "tel:*" and
    // "tel:12" the rest is empty and matches only at position 6, the end.
    for (std::size_t from = star; from <= text.size(); ++from) {
        if (glob_match(rest, text.substr(from)))
            return true;
    }
    return false;
}

// An empty list matches nothing: as a deny list it forbids nothing, as an allow list it permits
// nothing.
bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, text); });
}

} // namespace

GrantTable build_grant_table() {
    GrantTable table;
    for (const char* operation :
         {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|open",
          "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
        table.allowed.push_back(Grant{operation, {"main"}, true});
    }
    table.module_scopes.push_back(Scope{"opener", {"mailto:*", "tel:*", "http://*", "https://*"}, {}});
    return table;
}

bool is_shell_operation(std::string_view name) {
    return name.starts_with(shell_prefix);
}

Result<void> check_operation(const GrantTable& grants, std::string_view window, std::string_view operation) {
    // One grant must fit both operation and window. The program's own commands have no grant and
    // would fail here, so callers ask is_shell_operation first.
    const bool granted = std::any_of(grants.allowed.begin(), grants.allowed.end(), [&](const Grant& grant) {
        return grant.operation == operation && any_match(grant.windows, window);
    });
    if (!granted)
        return fail("Command " + std::string(operation) + " not allowed by ACL");
    return ok();
}

bool opener_allows(const GrantTable& grants, std::string_view url) {
    for (const Scope& scope : grants.module_scopes) {
        // The first scope of this module decides alone; further ones are not read. A deny match
        // outweighs an allow match.
        if (scope.module == "opener")
            return any_match(scope.allow, url) && !any_match(scope.deny, url);
    }
    return false;
}

} // namespace vmq
