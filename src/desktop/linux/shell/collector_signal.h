#pragma once
// JavaScriptCore stops a thread it scans for its garbage collector with a signal
// whose handler waits in sigsuspend(), so the stopped thread finds errno set to
// EINTR afterwards, whatever it was doing. GLib reads errno after getauxval() on
// every g_vfs_get_default() (opening a link in the browser, for one) and aborts the
// program when it is set. Under frequent collections the launcher died that way
// while pairing.

namespace vmq::webview {

// Wraps the collector's handler (SIGUSR1, or JSC_SIGNAL_FOR_GC) so that the
// interrupted code finds errno as it left it. Call once WebKit has started (after
// the first web context exists); false when there is no handler to wrap.
bool keep_errno_across_collector_signal();

} // namespace vmq::webview
