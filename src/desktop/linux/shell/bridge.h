#pragma once
// The native half of the page bridge. Calls arrive through a script message handler
// that exists only in the shell's own script world, which is injected into the top
// frame of the embedded origin alone; answers go back as {ok: value} or
// {err: text}, events as deliveries to the page's listener callbacks.

#include "desktop/linux/shell/shell.h"

#include <string>
#include <webkit2/webkit2.h>

namespace vmq::webview {

// Registers the message handler and the shell's page script.
void install_bridge(Shell& shell, WebKitUserContentManager* content);

// Hands an event to every listener of its name. UI thread only.
void deliver_event(Shell& shell, const std::string& event, const std::string& payload_json);

void forget_listeners(Shell& shell);

} // namespace vmq::webview
