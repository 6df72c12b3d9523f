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

Reply make_reply(JSCValue* message, WebKitScriptMessageReply* reply);

// `text` as a JSON string.
} // namespace vmq::webview
