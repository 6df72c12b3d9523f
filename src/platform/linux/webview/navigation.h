#pragma once
// Keeps the window on the embedded pages: navigations and frame loads to any
// address outside app: are refused, and no page opens a window of its own.

#include "platform/linux/webview/shell.h"

#include <webkit2/webkit2.h>

namespace vmq::webview {

void guard_navigation(Shell& shell, WebKitWebView* view);

} // namespace vmq::webview
