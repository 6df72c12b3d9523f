#pragma once

namespace vmq::webview {

// The name of the shell's script world and of its message handler.
inline constexpr const char* bridge_world = "vmq-bridge";
inline constexpr const char* bridge_handler = "vmq";

// Runs in the shell's world of the top frame: relays the page's calls to the
// message handler, posts answers and events back, and sends new-window link
// clicks to the opener.
extern const char* const bridge_script;

} // namespace vmq::webview
