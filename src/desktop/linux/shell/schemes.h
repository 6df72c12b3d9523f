#pragma once
// app://localhost/ serves the embedded pages; every other registered scheme goes to
// its handler, and a scheme without one answers 404.

#include "desktop/linux/shell/shell.h"

#include <webkit2/webkit2.h>

namespace vmq::webview {

void register_schemes(Shell& shell, WebKitWebContext* web_context);

} // namespace vmq::webview
