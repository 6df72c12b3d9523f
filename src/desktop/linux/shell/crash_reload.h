#pragma once
// When the web process dies the view stays blank: the pages are reloaded once for
// each crash. A page whose process dies again soon after such a reload is not
// reloaded on its own, so that a page that kills its process at once does not
// reload forever: the view is hidden (its last frame would look alive and take no
// click) and a native message says what happened, that the work goes on, and offers
// to reload the pages or close the launcher.

#include <webkit2/webkit2.h>

namespace vmq::webview {

// The message's title, which tests look for.
inline constexpr const char* pages_stopped_title = "The launcher's pages stopped";

void reload_after_crashes(WebKitWebView* view);

} // namespace vmq::webview
