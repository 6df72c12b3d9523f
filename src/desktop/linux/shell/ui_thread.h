#pragma once
// GTK and WebKit may only be touched from the UI thread; work from other threads
// hops over with this.

#include <functional>

namespace vmq::webview {

// Runs `fn` on the UI thread: at once when called there, else from its main loop.
void on_ui_thread(std::function<void()> fn);

} // namespace vmq::webview
