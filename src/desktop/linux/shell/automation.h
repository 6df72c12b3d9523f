#pragma once
// Test builds only (VMQ_AUTOMATION): "--automation" lets WebKit's WebDriver drive
// the window. The web context then allows automation, the main view is made as one
// controlled by automation, and a driver's session gets that view. A build without
// the option has none of this: the flag is ignored and automation stays off.

#ifdef VMQ_AUTOMATION

#include "desktop/linux/shell/shell.h"

#include <webkit2/webkit2.h>

namespace vmq::webview {

bool automation_requested(int argc, char** argv);

// Allows automation on the context and answers the driver's sessions with the main view.
void allow_automation(Shell& shell, WebKitWebContext* web_context);

} // namespace vmq::webview

#endif
