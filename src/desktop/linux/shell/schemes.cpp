#include "desktop/linux/shell/schemes.h"

#include "config/asset_table.h"
#include "desktop/linux/shell/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <libsoup/soup.h>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>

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
// 1 GiB file take some fifty seconds).
struct FileBodyStream {
    GInputStream parent;
    SchemeFileBody* body;
    guint64 at;
    // Pacing (may_read): the launcher's resident memory when the stream began (or
    // was last let go on), where the stream last looked at it, and since when it
    // has been held back (0: it is not).
    std::size_t resident_mark;
    guint64 looked_at;
    gint64 held_since;
};

struct FileBodyStreamClass {
    GInputStreamClass parent_class;
};

// WebKit hands every piece it reads on to the web process at once, with no flow
// control: when the web process takes them more slowly than the file is read, they
// queue in the launcher (measured: some 40 % of a 1 GiB file, 430 MiB). So the
// stream looks at the launcher's resident memory every `pacing_step` bytes, and
// holds back while it has grown by more than `in_flight_budget` since the stream
// began, until the queue has drained. Growth that lasts `held_at_most_us` is taken
// as the launcher's own (another page, an install), and the stream goes on from there.
constexpr std::size_t in_flight_budget = std::size_t{16} << 20;
constexpr guint64 pacing_step = 1 << 20;
constexpr gint64 held_at_most_us = 2'000'000;

// The process's resident set, which sees WebKit's own allocator too (the C
// library's counters do not); 0 when it cannot be read, which holds nothing back.
std::size_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int got = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return got == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

bool may_read(FileBodyStream* self) {
    if (self->held_since == 0 && self->at < self->looked_at + pacing_step)
        return true;
    self->looked_at = self->at;
    const std::size_t now = resident_bytes();
    if (now <= self->resident_mark + in_flight_budget) {
        self->held_since = 0;
        return true;
    }
    const gint64 clock = g_get_monotonic_time();
    if (self->held_since == 0) {
        self->held_since = clock;
        return false;
    }
    if (clock - self->held_since < held_at_most_us)
        return false;
    self->resident_mark = now;
    self->held_since = 0;
    return true;
}

gssize file_body_stream_take(FileBodyStream* self, void* buffer, gsize count, GError** error) {
    const auto n =
        read_file_body(*self->body, self->at, std::span(static_cast<std::uint8_t*>(buffer), count));
    if (!n.ok()) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, n.error().c_str());
        return -1;
    }
    self->at += n.value();
    return static_cast<gssize>(n.value());
}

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
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void file_body_stream_pollable_init(gpointer iface, gpointer) {
    auto* pollable = static_cast<GPollableInputStreamInterface*>(iface);
    pollable->can_poll = [](GPollableInputStream*) -> gboolean { return TRUE; };
    pollable->is_readable = [](GPollableInputStream* stream) -> gboolean {
        return may_read(reinterpret_cast<FileBodyStream*>(stream));
    };
    pollable->create_source = [](GPollableInputStream* stream, GCancellable* cancellable) {
        auto* self = reinterpret_cast<FileBodyStream*>(stream);
        // Held back: look again in a millisecond.
        GSource* ready = g_timeout_source_new(self->held_since == 0 ? 0 : 1);
        GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
        g_source_unref(ready);
        return source;
    };
    pollable->read_nonblocking = [](GPollableInputStream* stream, void* buffer, gsize count,
                                    GError** error) -> gssize {
        auto* self = reinterpret_cast<FileBodyStream*>(stream);
        if (!may_read(self)) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the web process is behind");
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
                self->at = 0;
                self->resident_mark = resident_bytes();
                self->looked_at = 0;
                self->held_since = 0;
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

bool has_header(const SchemeResponse& response, const char* name) {
    return std::any_of(response.headers.begin(), response.headers.end(), [name](const auto& header) {
        return g_ascii_strcasecmp(header.first.c_str(), name) == 0;
    });
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
    const auto length = static_cast<gint64>(response.body_size());
    GInputStream* stream = nullptr;
    if (response.file) {
        stream = file_body_stream(std::move(*response.file));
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

// Ends the request as failed: the page's load fails (a fetch rejects) at once.
void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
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

GInputStream* file_body_stream(SchemeFileBody body) {
    auto* stream = static_cast<FileBodyStream*>(g_object_new(file_body_stream_get_type(), nullptr));
    stream->body = new SchemeFileBody(std::move(body));
    return G_INPUT_STREAM(stream);
}

void register_schemes(Shell& shell, WebKitWebContext* web_context) {
    add_scheme(shell, web_context, "app");
    for (const auto& entry : shell.schemes)
        add_scheme(shell, web_context, entry.first);
}

} // namespace vmq::webview
