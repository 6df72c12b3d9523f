#pragma once
// When the web process dies the view stays blank: the pages are reloaded once for
// each crash. A page whose process dies again soon after such a reload is left as
// it is, so that a page that kills its process at once does not reload forever.

#include <functional>
#include <webkit2/webkit2.h>

namespace vmq::webview {

// `before_reload` runs on the UI thread before each reload: the calls the dead
// pages made will never see their answers.
void reload_after_crashes(WebKitWebView* view, std::function<void()> before_reload);

} // namespace vmq::webview
