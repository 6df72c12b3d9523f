#pragma once
// Bench builds only: the first-paint probe that the launcher and the bench's bare
// web view share, so that both are timed by the same rule. When the environment
// names an open file descriptor in VMQ_PAINT_PROBE_FD, the page waits until an
// element matching VMQ_PAINT_PROBE_SELECTOR (default "body") is in the document,
// lets two animation frames pass so that a frame holding it has been painted, and
// the UI process then writes its CLOCK_MONOTONIC time in nanoseconds and a newline
// to that descriptor, once. Without the variable nothing is installed.

#include <webkit2/webkit2.h>

namespace vmq::webview {

void install_paint_probe(WebKitUserContentManager* content);

} // namespace vmq::webview
