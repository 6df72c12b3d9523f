#include "desktop/linux/shell/reply.h"

#include "desktop/linux/shell/ui_thread.h"
#include "json/codec.h"
#include "json/writer.h"

#include <atomic>
#include <memory>

namespace vmq::webview {

namespace {

// Bytes that are not UTF-8 become U+FFFD: WebKit takes the text as UTF-8 and drops
// all of it when it is not. No NUL may be left in `text`.
std::string valid_utf8(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

class PendingReply {
  public:
    explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        answer(fail("the call ended without an answer"));
        on_ui_thread([reply = reply_] { webkit_script_message_reply_unref(reply); });
    }

    void answer(const Result<std::string>& result) {
        if (answered_.exchange(true))
            return;
        WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
        on_ui_thread([reply, text = answer_text(result)] {
            // The page's bridge script reads the tagged text out of the rejection.
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            webkit_script_message_reply_unref(reply);
        });
    }

  private:
    WebKitScriptMessageReply* reply_;
    std::atomic<bool> answered_{false};
};

} // namespace

std::string answer_text(const Result<std::string>& result) {
    std::string text(answer_tag);
    // The reader takes UTF-8 only, so a value that passes it is whole text already.
    if (result.ok() && json::read_json<json::Value>(result.value()).ok()) {
        text += "{\"ok\":" + result.value() + "}";
        return text;
    }
    // Quoted first: NUL and the other control characters are escaped, so the text
    // passes whole as a C string.
    const std::string error = result.ok() ? "invalid JSON answer: " + result.value() : result.error();
    text += "{\"err\":" + valid_utf8(json::quoted(error)) + "}";
    return text;
}

Reply make_reply(WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply);
    return [pending](Result<std::string> result) { pending->answer(result); };
}

} // namespace vmq::webview
