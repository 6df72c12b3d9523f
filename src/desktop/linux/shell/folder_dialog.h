#pragma once
// The system's folder picker for the pages: options {directory, title, defaultPath};
// answers the chosen path, or null when the user cancels.

#include "desktop/linux/shell/reply.h"
#include "desktop/linux/shell/shell.h"

namespace vmq::webview {

void open_folder_dialog(Shell& shell, JSCValue* options, Reply reply);

} // namespace vmq::webview
