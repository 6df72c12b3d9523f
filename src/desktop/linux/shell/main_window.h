#pragma once
// The window "main": its web view with the schemes, the bridge and the
// navigation rules, sized and placed as configured.

#include "desktop/linux/shell/shell.h"

#include <webkit2/webkit2.h>

namespace vmq::webview {

void create_main_window(Shell& shell);

} // namespace vmq::webview
