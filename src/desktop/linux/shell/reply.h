#pragma once
// The answer to one bridge call: the JSON text of its value, or its error text.
// The page receives {ok: value} or {err: text} and rejects with the plain text.

#include "common/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace vmq::webview {

// Callable from any thread; only the first answer counts. Dropped unanswered, the
// call is rejected rather than left hanging.
using Reply = std::function<void(Result<std::string>)>;

// Every answer goes back as text, never as a script value. WebKit reads a value
// handed to it in its own shared script context, which it drops after about ten
// quiet seconds and makes anew: a value made in any other context (ours, or the
// message's once dropped) was walked by another script engine's heap, and its
// collector later freed memory that was still in use.
Reply make_reply(WebKitScriptMessageReply* reply);

// The text that carries an answer to the page's bridge script: the tag, then
// {"ok":value} or {"err":text} as JSON, valid UTF-8 throughout. A value that is
// not JSON becomes an error.
std::string answer_text(const Result<std::string>& result);

// What starts every answer text; a rejection without it is WebKit's own.
inline constexpr std::string_view answer_tag = "vmq-answer:";

} // namespace vmq::webview
