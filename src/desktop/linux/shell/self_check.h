#pragma once
// Test builds only (VMQ_SELF_CHECK): "--self-check[=QUERY]" opens the self-check
// page (with that query) instead of the start page; it drives the real bridge and reports through
// the calls "self-check:report" (printed as "SELF-CHECK <stage> <json>", "done"
// ends the run), "self-check:emit" (raises an event through the shell),
// "self-check:fail" (rejects with the given text), "self-check:later" (answers the
// given value after the given milliseconds), "self-check:crash" (writes through a
// null pointer) and "self-check:hide" (hides the window, as a desktop may). In
// that mode, sprite:// requests for the games "self-check-throw" and
// "self-check-drop" make the scheme's handler throw on the UI thread, or let its
// responder go unanswered, so that the window shows how such requests end.

#ifdef VMQ_SELF_CHECK

#include "desktop/linux/shell/reply.h"
#include "desktop/linux/shell/shell.h"

#include <string>
#include <vector>

namespace vmq::webview {

void configure_self_check(Shell& shell, const std::vector<std::string>& args);

// True when `name` is a self-check call, which it then answers.
bool handle_self_check_call(Shell& shell, const std::string& name, JSCValue* args, const Reply& reply);

} // namespace vmq::webview

#endif
