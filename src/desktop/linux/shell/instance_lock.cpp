/*
 * Lets one process per user and identifier run, by a file lock, and passes the command line of
 * later starts to it over a Unix socket. The holder of the lock listens through a GSocketService,
 * reads each message asynchronously and calls its handler from the main loop. A start that finds
 * the lock taken connects, sends its working folder and arguments, and waits for the other side to
 * close. The lock has to be held before the socket file is touched, since replacing that file is
 * only right for the holder. State is shared by pointer with the callbacks, so it stays at one
 * heap address.
 */
#include "desktop/linux/shell/instance_lock.h"

#include "common/log.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace vmq::webview {

struct InstanceLock::State {
    UniqueFd lock;
    std::string socket_path;
    HandOverHandler on_hand_over;
    // Stays null when listening failed; the destructor then leaves the socket path alone.
    GSocketService* service = nullptr;
    // Shared by all pending reads, so one cancel ends them together; ~InstanceLock releases it.
    GCancellable* cancellable = g_cancellable_new();
};

namespace {

// A command line is a few paths and a link.
constexpr gsize max_hand_over = 64 * 1024;
// How long one hand-over may take on either side.
constexpr guint exchange_timeout_seconds = 5;
// How long a later start waits for a running instance that holds the lock but does
// not listen yet (it takes the lock first).
constexpr auto listen_wait = std::chrono::seconds(5);

// Takes over the error and frees it, so the caller must not use it afterwards; it must not be
// null.
std::string error_text(GError* error) {
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// The working folder, then the arguments, each ended by a NUL byte.
std::string encode_hand_over(const std::vector<std::string>& args) {
    gchar* cwd = g_get_current_dir();
    std::string message = cwd;
    g_free(cwd);
    message.push_back('\0');
    // With the folder "/home/a" and the single argument "app" the message is "/home/a", NUL,
    // "app", NUL: 12 bytes. An empty argument still adds its NUL and so keeps its place.
    for (const std::string& arg : args) {
        message += arg;
        message.push_back('\0');
    }
    return message;
}

// Splits at each NUL and keeps empty fields. A message whose last field lacks its NUL gives an
// empty list, so a cut-off command line is not used in part.
std::vector<std::string> decode_fields(std::string_view message) {
    std::vector<std::string> fields;
    while (!message.empty()) {
        const std::size_t end = message.find('\0');
        if (end == std::string_view::npos)
            return {};
        fields.emplace_back(message.substr(0, end));
        message.remove_prefix(end + 1);
    }
    return fields;
}

// One read in progress. It keeps its own reference to the connection and a buffer that must stay
// in place until the read ends, while the owner is only borrowed.
struct HandOverRead {
    InstanceLock::State* owner;
    GSocketConnection* connection;
    // One byte more than the limit, so that a message that is too long shows itself: 65536 bytes
    // are accepted, while a size of 65537 means the limit was passed.
    std::string buffer = std::string(max_hand_over + 1, '\0');

    ~HandOverRead() {
        // Closing tells the later start that its command line has arrived.
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
};

// Runs once when the sender has shut down its writing side, the buffer is full or the read has
// failed. The unique_ptr closes the connection on every return, and after a delivered command line
// only once the handler is done.
void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HandOverRead> read(static_cast<HandOverRead*>(data));
    gsize size = 0;
    GError* error = nullptr;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result, &size, &error)) {
        // Cancelled: the lock, and with it the owner, is gone.
        g_error_free(error);
        return;
    }
    if (size > max_hand_over)
        return;
    std::vector<std::string> fields = decode_fields(std::string_view(read->buffer.data(), size));
    // The working folder and at least the program path have to be there.
    if (fields.size() < 2)
        return;
    const std::string cwd = std::move(fields.front());
    // Removes the folder, moved out above, so that the handler gets the arguments alone.
    fields.erase(fields.begin());
    read->owner->on_hand_over(fields, cwd);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* owner = static_cast<InstanceLock::State*>(data);
    GSocket* socket = g_socket_connection_get_socket(connection);
    // Only this user's own starts hand over; another user's connection is dropped.
    GCredentials* peer = g_socket_get_credentials(socket, nullptr);
    const bool same_user = peer != nullptr && g_credentials_get_unix_user(peer, nullptr) == getuid();
    if (peer != nullptr)
        g_object_unref(peer);
    // TRUE marks the connection as handled; without a reference of ours it is let go.
    if (!same_user)
        return TRUE;
    // A peer that connects and then sends nothing fails the read after five seconds instead of
    // holding it open.
    g_socket_set_timeout(socket, exchange_timeout_seconds);
    // The service's own reference may end with this handler, so the read takes another.
    auto* read = new HandOverRead{owner, G_SOCKET_CONNECTION(g_object_ref(connection))};
    g_input_stream_read_all_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), read->buffer.data(),
                                  read->buffer.size(), G_PRIORITY_DEFAULT, owner->cancellable, on_read, read);
    return TRUE;
}

// Binds the socket and starts accepting on the main loop. The state must not move afterwards,
// because the signal handler keeps its address. Must be called with the lock held.
Result<void> listen_for_hand_overs(InstanceLock::State& state) {
    // The lock is ours, so a socket file left here belongs to an instance that ended.
    unlink(state.socket_path.c_str());
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(state.socket_path.c_str());
    GError* error = nullptr;
    const gboolean added =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!added) {
        g_object_unref(service);
        return fail(error_text(error));
    }
    // Set only once the address is bound, as the destructor takes a non-null service to mean that
    // the socket file is ours.
    state.service = service;
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &state);
    g_socket_service_start(service);
    return ok();
}

// Tries again every 100 ms until the deadline, which is about 50 tries when each is refused at
// once. The deadline is checked only between tries, so the last one may end after it. The caller
// owns the returned connection; on failure the text is that of the last try.
Result<GSocketConnection*> connect_to_running(const std::string& socket_path) {
    const auto deadline = std::chrono::steady_clock::now() + listen_wait;
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, exchange_timeout_seconds);
    GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
    std::string last_error;
    GSocketConnection* connection = nullptr;
    while (connection == nullptr && std::chrono::steady_clock::now() < deadline) {
        GError* error = nullptr;
        connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
        if (connection == nullptr) {
            last_error = error_text(error);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    g_object_unref(address);
    g_object_unref(client);
    if (connection == nullptr)
        return fail(last_error);
    return connection;
}

Result<void> hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
    auto connected = connect_to_running(socket_path);
    if (!connected.ok())
        return connected.err();
    GSocketConnection* connection = *connected;
    const std::string message = encode_hand_over(args);
    GError* error = nullptr;
    char answer = 0;
    // The steps depend on each other. Shutting down the writing side gives the reader its end of
    // input, without which it would wait for more bytes; the final read then returns 0 when the
    // other side closes. The && chain stops at the first failure, so the error is set at most
    // once.
    const bool delivered =
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), message.data(),
                                  message.size(), nullptr, nullptr, &error) &&
        g_socket_shutdown(g_socket_connection_get_socket(connection), FALSE, TRUE, &error) &&
        g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), &answer, 1, nullptr,
                            &error) == 0;
    g_object_unref(connection);
    if (delivered)
        return ok();
    // The error is still null when the other side sent a byte instead of closing.
    return fail(error != nullptr ? error_text(error) : "the running launcher did not take the command line");
}

} // namespace

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceLock::~InstanceLock() {
    // Comes first, so that a read still pending finishes as cancelled and does not use the owner,
    // which is about to go.
    g_cancellable_cancel(state_->cancellable);
    if (state_->service != nullptr) {
        g_socket_service_stop(state_->service);
        g_socket_listener_close(G_SOCKET_LISTENER(state_->service));
        g_object_unref(state_->service);
        // The lock is in state_, which is destroyed after this body. The file is thus removed
        // while the lock is still held, and a new start's socket cannot be deleted by mistake.
        unlink(state_->socket_path.c_str());
    }
    g_object_unref(state_->cancellable);
}

Result<std::unique_ptr<InstanceLock>> take_instance_lock(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         HandOverHandler on_hand_over) {
    const std::string folder = g_get_user_runtime_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string lock_path = folder + "/" + identifier + ".lock";
    const std::string socket_path = folder + "/" + identifier + ".socket";
    // Close-on-exec: a game started from the launcher must not keep the lock.
    UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock)
        return fail("Cannot make sure that only one launcher runs: cannot open " + lock_path + ": " +
                    os_error_text(errno));
    // Does not wait: a lock held through another open of the file fails at once with EWOULDBLOCK,
    // which tells a running instance from a real error.
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        auto state = std::make_unique<InstanceLock::State>();
        state->lock = std::move(lock);
        state->socket_path = socket_path;
        state->on_hand_over = std::move(on_hand_over);
        // Failing to listen is only logged. The lock still keeps the instance single, but later
        // starts will run out their wait and report an error.
        if (auto listening = listen_for_hand_overs(*state); !listening.ok())
            log_line("later starts cannot reach this one (" + socket_path + "): " + listening.error());
        // Moving the unique_ptr leaves the State where it is, so the pointer given to the signal
        // handler stays valid.
        return std::make_unique<InstanceLock>(std::move(state));
    }
    if (errno != EWOULDBLOCK)
        return fail("Cannot make sure that only one launcher runs: cannot lock " + lock_path + ": " +
                    os_error_text(errno));
    lock.reset();
    if (auto handed = hand_over(socket_path, args); !handed.ok())
        return fail("The launcher is already running, but this start cannot reach it (" + socket_path +
                    "): " + handed.error());
    // A null pointer in a successful result tells the caller that the command line was handed
    // over.
    return std::unique_ptr<InstanceLock>();
}

} // namespace vmq::webview
