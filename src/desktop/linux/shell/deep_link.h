#pragma once
// The launcher's URL scheme: registered for the current user through a .desktop
// file made the default handler of x-scheme-handler/<scheme>, and recognised on a
// second start's command line.

#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace vmq::webview {

// `path` as one argument of a desktop entry's Exec key: quoted when it holds a
// reserved character, "%" doubled, then escaped as a string value.
std::string desktop_exec_argument(std::string_view path);

// The Exec value that starts the program at `path` with one link. Desktops look
// for the Exec line's program before they expand "%%", so a path holding "%" is
// started through /usr/bin/env. Fails for a path that no Exec value reaches: one
// that is not UTF-8, or one holding "%" and also "=" (env takes it for a variable).
Result<std::string> desktop_exec_line(std::string_view path);

struct SchemeRegistration {
    std::string identifier; // names the .desktop file and the icon
    std::string name;       // shown by desktops that list handlers
    std::string executable;
    std::vector<std::string> schemes;
    std::string icon_svg;
};

// Installs the icon under $XDG_DATA_HOME/icons/hicolor, writes
// $XDG_DATA_HOME/applications/<identifier>.desktop and makes it the default
// handler of each scheme. An entry that would not start the executable is not
// written.
Result<void> register_url_schemes(const SchemeRegistration& registration);

// The link a second start hands over: exactly one argument after the program's
// path, parsing as a URL of one of `schemes`. Empty otherwise.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes);

} // namespace vmq::webview
