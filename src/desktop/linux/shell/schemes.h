#pragma once
// app://localhost/ serves the embedded pages; every other registered scheme goes to
// its handler, and a scheme without one answers 404. Every request is ended: with
// the handler's answer (a body held in a file streams from it), or as failed when
// the handler throws or lets its responder go unanswered.

#include "core/uri_scheme.h"
#include "desktop/linux/shell/send_window.h"
#include "desktop/linux/shell/shell.h"

#include <memory>
#include <webkit2/webkit2.h>

namespace vmq::webview {

void register_schemes(Shell& shell, WebKitWebContext* web_context);

// The stream an answer's file body is sent by: the body's bytes a bounded read at a
// time, failing (G_IO_ERROR_FAILED) when the file cannot be read or has shrunk.
// Non-blocking reads (WebKit's) give bytes only while `window` is open. The stream
// owns the body; closing it closes the file.
GInputStream* file_body_stream(SchemeFileBody body, std::shared_ptr<SendWindow> window);

} // namespace vmq::webview
