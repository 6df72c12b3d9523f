#include "desktop/linux/shell/reply.h"

#include "desktop/linux/shell/ui_thread.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace vmq::webview {

namespace {

class PendingReply {
  public:
    PendingReply(JSCContext* context, WebKitScriptMessageReply* reply)
        : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        answer(fail("the call ended without an answer"));
        on_ui_thread([context = context_, reply = reply_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void answer(Result<std::string> result) {
        if (answered_.exchange(true))
            return;
        JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
        WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
        on_ui_thread([context, reply, result = std::move(result)] {
            send(context, reply, result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

  private:
    static void send(JSCContext* context, WebKitScriptMessageReply* reply,
                     const Result<std::string>& result) {
        JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
        JSCValue* value = result.ok() ? jsc_value_new_from_json(context, result.value().c_str()) : nullptr;
        if (value != nullptr) {
            jsc_value_object_set_property(envelope, "ok", value);
        } else {
            const std::string text = result.ok() ? "invalid JSON answer: " + result.value() : result.error();
            // From bytes with their length: a NUL inside the text must not cut it.
            GBytes* bytes = g_bytes_new(text.data(), text.size());
            JSCValue* error = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            jsc_value_object_set_property(envelope, "err", error);
            g_object_unref(error);
        }
        webkit_script_message_reply_return_value(reply, envelope);
        if (value != nullptr)
            g_object_unref(value);
        g_object_unref(envelope);
    }

    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
    std::atomic<bool> answered_{false};
};

} // namespace

Reply make_reply(JSCContext* context, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(context, reply);
    return [pending](Result<std::string> result) { pending->answer(std::move(result)); };
}

JSCContext* new_reply_context() {
    return jsc_context_new();
}

} // namespace vmq::webview
