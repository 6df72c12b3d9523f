#pragma once
// Keeps the window on the embedded pages: navigations and frame loads to any
// address outside app://localhost/ are refused, and no page opens a window of its
// own.

#include "desktop/linux/shell/shell.h"

#include <string>
#include <webkit2/webkit2.h>

namespace vmq::webview {

// An address of the embedded pages' origin: scheme app, host localhost, no port and
// no user. Another host would load the pages under an origin of its own.
bool is_pages_address(const std::string& uri);

void guard_navigation(Shell& shell, WebKitWebView* view);

} // namespace vmq::webview
