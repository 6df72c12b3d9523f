#include "desktop/linux/shell/schemes.h"

#include "config/asset_table.h"
#include "desktop/linux/shell/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <libsoup/soup.h>
#include <memory>
#include <span>
#include <string>

namespace vmq::webview {

namespace {

struct SchemeBinding {
    Shell* shell;
    std::string scheme;
};

constexpr const char* pages_origin = "app://localhost";

// A GInputStream over a SchemeFileBody: each read takes at most what the reader
// asked for (WebKit asks 8 KiB at a time), so the file is never held in memory. A
// read error or a file that shrank fails the read. It is pollable, as a
// GUnixInputStream over a regular file is: WebKit's asynchronous reads then run at
// once on the main loop instead of one worker-thread hop per 8 KiB (which made a
// 1 GiB file take some fifty seconds), and while its view's send window is closed
// the stream is not readable, so WebKit waits for it instead of queuing more.
struct FileBodyStream {
    GInputStream parent;
    SchemeFileBody* body;
    std::shared_ptr<SendWindow>* window;
    guint64 at;
};

struct FileBodyStreamClass {
    GInputStreamClass parent_class;
};

bool may_read(FileBodyStream* self) {
    return (*self->window)->open();
}

// A source that is ready while the stream's window is open. The window opens only
// when a probe's reply is handled on this main loop, after which the loop looks
// at its sources again.
GSource* window_open_source(FileBodyStream* stream) {
    struct WindowSource {
        GSource source;
        FileBodyStream* stream;
    };
    static GSourceFuncs funcs = {
        [](GSource* source, gint* timeout) -> gboolean {
            *timeout = -1;
            return may_read(reinterpret_cast<WindowSource*>(source)->stream);
        },
        [](GSource* source) -> gboolean { return may_read(reinterpret_cast<WindowSource*>(source)->stream); },
        [](GSource*, GSourceFunc callback, gpointer data) -> gboolean {
            return callback != nullptr ? callback(data) : G_SOURCE_REMOVE;
        },
        nullptr,
        nullptr,
        nullptr,
    };
    GSource* source = g_source_new(&funcs, sizeof(WindowSource));
    reinterpret_cast<WindowSource*>(source)->stream = stream;
    return source;
}

gssize file_body_stream_take(FileBodyStream* self, void* buffer, gsize count, GError** error) {
    const auto n =
        read_file_body(*self->body, self->at, std::span(static_cast<std::uint8_t*>(buffer), count));
    if (!n.ok()) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, n.error().c_str());
        return -1;
    }
    self->at += n.value();
    (*self->window)->handed(n.value());
    return static_cast<gssize>(n.value());
}

// A blocking read (WebKit makes none) does not wait for the window: it could open
// only on the main loop that the read would stop.
gssize file_body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                             GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return -1;
    return file_body_stream_take(reinterpret_cast<FileBodyStream*>(stream), buffer, count, error);
}

gboolean file_body_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = reinterpret_cast<FileBodyStream*>(stream);
    // The descriptor goes as soon as the answer is sent, not when the stream does.
    self->body->file.reset();
    return TRUE;
}

void file_body_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<FileBodyStream*>(object);
    delete self->body;
    delete self->window;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void file_body_stream_pollable_init(gpointer iface, gpointer) {
    auto* pollable = static_cast<GPollableInputStreamInterface*>(iface);
    pollable->can_poll = [](GPollableInputStream*) -> gboolean { return TRUE; };
    pollable->is_readable = [](GPollableInputStream* stream) -> gboolean {
        return may_read(reinterpret_cast<FileBodyStream*>(stream));
    };
    pollable->create_source = [](GPollableInputStream* stream, GCancellable* cancellable) {
        GSource* ready = window_open_source(reinterpret_cast<FileBodyStream*>(stream));
        GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
        g_source_unref(ready);
        return source;
    };
    pollable->read_nonblocking = [](GPollableInputStream* stream, void* buffer, gsize count,
                                    GError** error) -> gssize {
        auto* self = reinterpret_cast<FileBodyStream*>(stream);
        if (!may_read(self)) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK,
                                "the web process has not taken the rest");
            return -1;
        }
        return file_body_stream_take(self, buffer, count, error);
    };
}

GType file_body_stream_get_type() {
    static const GType type = [] {
        const GTypeInfo info = {
            sizeof(FileBodyStreamClass),
            nullptr,
            nullptr,
            [](gpointer klass, gpointer) {
                G_OBJECT_CLASS(klass)->finalize = file_body_stream_finalize;
                G_INPUT_STREAM_CLASS(klass)->read_fn = file_body_stream_read;
                G_INPUT_STREAM_CLASS(klass)->close_fn = file_body_stream_close;
            },
            nullptr,
            nullptr,
            sizeof(FileBodyStream),
            0,
            [](GTypeInstance* instance, gpointer) {
                auto* self = reinterpret_cast<FileBodyStream*>(instance);
                self->body = nullptr;
                self->window = nullptr;
                self->at = 0;
            },
            nullptr,
        };
        const GType registered =
            g_type_register_static(G_TYPE_INPUT_STREAM, "VmqFileBodyStream", &info, GTypeFlags(0));
        const GInterfaceInfo pollable = {file_body_stream_pollable_init, nullptr, nullptr};
        g_type_add_interface_static(registered, G_TYPE_POLLABLE_INPUT_STREAM, &pollable);
        return registered;
    }();
    return type;
}

// What a view's answers may have in flight. Each 8 KiB piece in WebKit's queue
// costs the launcher about twice its size (its copy and the shared memory it is
// sent in), so this keeps the queue some tens of MiB at most, and is still several
// times what the web process takes between two probes, so streams rarely wait.
constexpr std::uint64_t in_flight_budget = std::uint64_t{8} << 20;

void probe_arrived(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::function<void()>> arrived(static_cast<std::function<void()>*>(data));
    // The page has no handler for it: an error reply arrives just the same, after
    // everything sent before it.
    GError* error = nullptr;
    if (WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error))
        g_object_unref(reply);
    if (error != nullptr)
        g_error_free(error);
    (*arrived)();
}

// The view's window, made on its first answer and gone with the view.
std::shared_ptr<SendWindow> send_window_of(WebKitWebView* view) {
    constexpr const char* key = "vmq-send-window";
    if (auto* known = static_cast<std::shared_ptr<SendWindow>*>(g_object_get_data(G_OBJECT(view), key)))
        return *known;
    const std::shared_ptr<GWeakRef> page(new GWeakRef, [](GWeakRef* ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    g_weak_ref_init(page.get(), view);
    auto window = std::make_shared<SendWindow>(in_flight_budget, [page](std::function<void()> arrived) {
        auto* alive = static_cast<WebKitWebView*>(g_weak_ref_get(page.get()));
        if (alive == nullptr) {
            arrived();
            return;
        }
        webkit_web_view_send_message_to_page(alive, webkit_user_message_new("vmq-sent", nullptr), nullptr,
                                             probe_arrived, new std::function<void()>(std::move(arrived)));
        g_object_unref(alive);
    });
    g_object_set_data_full(G_OBJECT(view), key, new std::shared_ptr<SendWindow>(window),
                           [](gpointer data) { delete static_cast<std::shared_ptr<SendWindow>*>(data); });
    return window;
}

bool has_header(const SchemeResponse& response, const char* name) {
    return std::any_of(response.headers.begin(), response.headers.end(), [name](const auto& header) {
        return g_ascii_strcasecmp(header.first.c_str(), name) == 0;
    });
}

// Ends the request as failed: the page's load fails (a fetch rejects) at once.
void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
    const auto length = static_cast<gint64>(response.body_size());
    GInputStream* stream = nullptr;
    if (response.file) {
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        if (view == nullptr) {
            finish_error(request, "the page that asked is gone");
            return;
        }
        stream = file_body_stream(std::move(*response.file), send_window_of(view));
    } else {
        auto* body = new std::vector<std::uint8_t>(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(),
            [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    // The length is the answer's Content-Length; the stream gives exactly that many
    // bytes or fails, so a short file ends the load with an error, not a short body.
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_length(headers, length);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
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

// Owns the request until its one answer. A handler that throws, or drops its
// responder unanswered, still ends the request, as failed.
class PendingRequest {
  public:
    explicit PendingRequest(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest() {
        fail("the scheme's handler gave no answer");
        on_ui_thread([request = request_] { g_object_unref(request); });
    }

    void answer(SchemeResponse response) {
        if (answered_.exchange(true))
            return;
        // The pages fetch these addresses from their own origin.
        if (!has_header(response, "Access-Control-Allow-Origin"))
            response.headers.emplace_back("Access-Control-Allow-Origin", pages_origin);
        WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
        on_ui_thread([request, response = std::move(response)]() mutable {
            finish(request, std::move(response));
            g_object_unref(request);
        });
    }

    void fail(std::string text) {
        if (answered_.exchange(true))
            return;
        WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
        on_ui_thread([request, text = std::move(text)] {
            finish_error(request, text);
            g_object_unref(request);
        });
    }

  private:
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
    // Called from WebKit's C code, which an exception must not cross.
    try {
        handler->second(describe(request),
                        [pending](SchemeResponse response) { pending->answer(std::move(response)); });
    } catch (const std::exception& e) {
        pending->fail(std::string("the scheme's handler failed: ") + e.what());
    } catch (...) {
        pending->fail("the scheme's handler failed");
    }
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

GInputStream* file_body_stream(SchemeFileBody body, std::shared_ptr<SendWindow> window) {
    auto* stream = static_cast<FileBodyStream*>(g_object_new(file_body_stream_get_type(), nullptr));
    stream->body = new SchemeFileBody(std::move(body));
    stream->window = new std::shared_ptr<SendWindow>(std::move(window));
    return G_INPUT_STREAM(stream);
}

void register_schemes(Shell& shell, WebKitWebContext* web_context) {
    add_scheme(shell, web_context, "app");
    for (const auto& entry : shell.schemes)
        add_scheme(shell, web_context, entry.first);
}

} // namespace vmq::webview
