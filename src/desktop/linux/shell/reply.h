#pragma once
// The answer to one bridge call: the JSON text of its value, or its error text.
// The page receives {ok: value} or {err: text} and rejects with the plain text.

#include "common/result.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace vmq::webview {

// Callable from any thread; only the first answer counts. Dropped unanswered, the
// call is rejected rather than left hanging.
using Reply = std::function<void(Result<std::string>)>;

// The answer's value is built in `context`, which must live as long as the program:
// never in the context of the incoming message. That one is WebKit's shared script
// context, which WebKit drops on its own once no message has come for about ten
// seconds; an answer built in it after such a quiet wait (a site that does not
// answer) crashed WebKit's allocator.
Reply make_reply(JSCContext* context, WebKitScriptMessageReply* reply);

// A script context for the answers of one run of the program. UI thread only.
JSCContext* new_reply_context();
} // namespace vmq::webview
