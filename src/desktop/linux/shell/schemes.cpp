#include "desktop/linux/shell/schemes.h"

#include "config/asset_table.h"
#include "desktop/linux/shell/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <libsoup/soup.h>
#include <memory>

namespace vmq::webview {

namespace {

struct SchemeBinding {
    Shell* shell;
    std::string scheme;
};

constexpr const char* pages_origin = "app://localhost";

bool has_header(const SchemeResponse& response, const char* name) {
    return std::any_of(response.headers.begin(), response.headers.end(), [name](const auto& header) {
        return g_ascii_strcasecmp(header.first.c_str(), name) == 0;
    });
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_pages(WebKitURISchemeRequest* request, Shell& shell) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto page = serve_embedded_page(shell.context.assets, path != nullptr ? path : "");
    if (!page.ok()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, page.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    SchemeResponse response;
    response.headers.emplace_back("Content-Type", page->content_type);
    // The bridge answers any script of the pages' world: only the pages' own files may
    // run, and no frame may sit next to it.
    response.headers.emplace_back("Content-Security-Policy", shell.context.csp);
    response.body = std::move(page->body);
    finish(request, std::move(response));
}

SchemeRequest describe(WebKitURISchemeRequest* request) {
    SchemeRequest out;
    out.method = webkit_uri_scheme_request_get_http_method(request);
    out.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            out.headers.emplace_back(name, value);
    }
    return out;
}

// Owns the request until its one answer; a handler that drops its responder
// unanswered still ends the request, with a 500.
class PendingRequest {
  public:
    explicit PendingRequest(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest() {
        if (!answered_.exchange(true))
            answer_on_ui(SchemeResponse{500, {}, {}});
        on_ui_thread([request = request_] { g_object_unref(request); });
    }

    void answer(SchemeResponse response) {
        if (answered_.exchange(true))
            return;
        // The pages fetch these addresses from their own origin.
        if (!has_header(response, "Access-Control-Allow-Origin"))
            response.headers.emplace_back("Access-Control-Allow-Origin", pages_origin);
        answer_on_ui(std::move(response));
    }

  private:
    void answer_on_ui(SchemeResponse response) {
        WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
        on_ui_thread([request, response = std::move(response)]() mutable {
            finish(request, std::move(response));
            g_object_unref(request);
        });
    }

    WebKitURISchemeRequest* request_;
    std::atomic<bool> answered_{false};
};

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& binding = *static_cast<SchemeBinding*>(data);
    Shell& shell = *binding.shell;
    if (binding.scheme == "app") {
        serve_pages(request, shell);
        return;
    }
    const auto handler = shell.schemes.find(binding.scheme);
    if (handler == shell.schemes.end() || !handler->second) {
        finish(request,
               SchemeResponse{
                   404, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", pages_origin}}, {}});
        return;
    }
    auto pending = std::make_shared<PendingRequest>(request);
    handler->second(describe(request),
                    [pending](SchemeResponse response) { pending->answer(std::move(response)); });
}

void add_scheme(Shell& shell, WebKitWebContext* web_context, const std::string& scheme) {
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_scheme,
                                           new SchemeBinding{&shell, scheme},
                                           [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace

void register_schemes(Shell& shell, WebKitWebContext* web_context) {
    add_scheme(shell, web_context, "app");
    for (const auto& entry : shell.schemes)
        add_scheme(shell, web_context, entry.first);
}

} // namespace vmq::webview
