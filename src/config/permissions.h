#pragma once
// What the pages may ask of the shell itself. The program's own commands are not
// listed here and pass unchecked; every shell operation ("plugin:<module>|<op>")
// must hold a grant for the calling window, or it is refused.

#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace vmq {

struct Grant {
    std::string operation;            // "plugin:<module>|<operation>"
    std::vector<std::string> windows; // window label patterns
    bool local_only = true;           // embedded pages only, never a remote address
};

struct Scope {
    std::string module;
    std::vector<std::string> allow; // "*" stands for any rest of the text
    std::vector<std::string> deny;
};

struct GrantTable {
    std::vector<Grant> allowed;
    std::vector<Scope> module_scopes;
    // Own commands carry no permissions of their own.
    bool app_commands_gated = false;
};

// The grants of window "main".
GrantTable build_grant_table();

// True for a name in the shell's operation form, which goes through the grant table.
bool is_shell_operation(std::string_view name);

// Succeeds when `window` may call `operation`; else "Command {} not allowed by ACL".
Result<void> check_operation(const GrantTable& grants, std::string_view window, std::string_view operation);

// Whether the opener may open `url`: it matches an allow pattern of the opener's
// scope and no deny pattern.
bool opener_allows(const GrantTable& grants, std::string_view url);

} // namespace vmq
