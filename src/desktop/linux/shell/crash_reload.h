#pragma once
// When the web process dies the view stays blank: the pages are reloaded once for
// each crash. A page whose process dies again soon after such a reload is left as
// it is, so that a page that kills its process at once does not reload forever.

#include <webkit2/webkit2.h>

namespace vmq::webview {

void reload_after_crashes(WebKitWebView* view);

} // namespace vmq::webview
