/*
 * Opens addresses with the desktop's default handlers and shows files in the file manager. An
 * address is launched only after the grants allow it. Showing files goes over the session bus
 * without blocking on the answer, and falls back to opening the parent folders when there is no
 * bus or the call fails. Each path through that request answers its Reply once.
 */
#include "desktop/linux/shell/opener.h"

#include "config/mail_link.h"

#include <gio/gio.h>

namespace vmq::webview {

namespace {

Result<void> launch_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return ok();
    const std::string text = "Failed to open " + uri + ": " + error->message;
    g_error_free(error);
    return fail(text);
}

// Without a file manager that takes ShowItems, the item's folder opens instead.
void open_parent_folders(const std::vector<std::string>& paths, const Reply& reply) {
    // Stops at the first failure and answers with it; folders opened before that stay open. Two
    // items in the same folder open it twice.
    for (const std::string& path : paths) {
        gchar* folder = g_path_get_dirname(path.c_str());
        gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
        g_free(folder);
        auto opened =
            uri != nullptr ? launch_uri(uri) : Result<void>(fail("Failed to open folder of " + path));
        g_free(uri);
        if (!opened.ok()) {
            reply(opened.err());
            return;
        }
    }
    reply(std::string("null"));
}

} // namespace

Result<void> open_url(const GrantTable& grants, const std::string& url) {
    // The grants are asked about the address as given, before its mail fields are reduced.
    if (!opener_allows(grants, url))
        return fail("Not allowed to open url " + url);
    return launch_uri(keep_mail_fields(url));
}

void reveal_items(const std::vector<std::string>& paths, Reply reply) {
    if (paths.empty()) {
        reply(fail("No paths to reveal"));
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const std::string& path : paths) {
        // All paths are checked before anything is shown, so one missing or relative path refuses
        // the whole request. The builder has to be cleared on this way out, since nothing else
        // takes it over.
        if (!g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            g_variant_builder_clear(&uris);
            reply(fail("Path does not exist: " + path));
            return;
        }
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_error_free(error);
        g_variant_builder_clear(&uris);
        open_parent_folders(paths, reply);
        return;
    }
    // The answer arrives after this function has returned, so the call keeps its own copy of the
    // paths and the Reply.
    struct Call {
        std::vector<std::string> paths;
        Reply reply;
    };
    // g_variant_new consumes the builder, so it needs no clearing here. The last string is the
    // startup id, left empty. No answer within 5000 ms counts as a failure.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<Call*>(data);
            GError* failure = nullptr;
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
            if (answer != nullptr) {
                g_variant_unref(answer);
                call->reply(std::string("null"));
            } else {
                g_error_free(failure);
                // Also reached when no file manager provides the service or the call times out.
                open_parent_folders(call->paths, call->reply);
            }
            delete call;
        },
        new Call{paths, std::move(reply)});
    // The call in progress holds its own reference to the connection.
    g_object_unref(bus);
}

} // namespace vmq::webview
