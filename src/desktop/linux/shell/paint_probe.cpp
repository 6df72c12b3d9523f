/*
 * Measures when a chosen element has first been painted and writes that time to a descriptor
 * inherited through the environment. An injected script watches the document and posts a message,
 * and the handler on this side takes the time, writes one line and closes the descriptor. The
 * handler disconnects itself after the first message, so the descriptor is used once.
 */
#include "desktop/linux/shell/paint_probe.h"

#include "json/writer.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vmq::webview {

namespace {

// Its own world, so that the pages neither see nor disturb it.
constexpr const char* probe_world = "vmq-paint-probe";
// The script, the signal's detail and the registration all have to use this one name.
constexpr const char* probe_handler = "vmqPaintProbe";

// The selector is quoted as a JSON string, so quotes and backslashes in it stay inside the
// script's literal. An element already present is reported without an observer.
std::string probe_script(const std::string& selector) {
    return "(() => {\n"
           "  const selector = " +
           json::quoted(selector) +
           ";\n"
           "  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>\n"
           "    window.webkit.messageHandlers." +
           probe_handler +
           ".postMessage(0)));\n"
           "  if (document.querySelector(selector)) { report(); return; }\n"
           "  const observer = new MutationObserver(() => {\n"
           "    if (!document.querySelector(selector)) return;\n"
           "    observer.disconnect();\n"
           "    report();\n"
           "  });\n"
           "  observer.observe(document, { childList: true, subtree: true });\n"
           "})();\n";
}

void on_painted(WebKitUserContentManager* content, gpointer, gpointer data) {
    timespec now{};
    // Read before anything else, so that building and writing the line is not part of the measured
    // time. For example, 12 s and 345 ns become "12000000345".
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int fd = GPOINTER_TO_INT(data);
    const std::string line =
        std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
    // A short write only spoils this measurement, which the bench then reports as missing.
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    // Later documents (a reload) report nothing more.
    g_signal_handlers_disconnect_by_func(content, reinterpret_cast<gpointer>(on_painted), data);
}

} // namespace

void install_paint_probe(WebKitUserContentManager* content) {
    const char* fd_text = std::getenv("VMQ_PAINT_PROBE_FD");
    if (fd_text == nullptr)
        return;
    int fd = -1;
    const std::string_view digits(fd_text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // The whole text must be one non-negative number: "7" is taken, while an empty text, "7x" and
    // "-1" install nothing.
    if (error != std::errc() || end != digits.data() + digits.size() || fd < 0)
        return;
    const char* selector = std::getenv("VMQ_PAINT_PROBE_SELECTOR");

    // Connected before the handler is registered, so that no message can arrive unheard.
    g_signal_connect(content, (std::string("script-message-received::") + probe_handler).c_str(),
                     G_CALLBACK(on_painted), GINT_TO_POINTER(fd));
    webkit_user_content_manager_register_script_message_handler_in_world(content, probe_handler, probe_world);
    const std::string source = probe_script(selector != nullptr ? selector : "body");
    // Injected at document start, so that the observer is there before the body is parsed, and
    // only in the top frame, so that embedded frames do not report.
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        probe_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

} // namespace vmq::webview
