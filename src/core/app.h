#pragma once
// The handle that command bodies receive: where the launcher keeps its data, which
// site it talks to, where events go, the worker pools and the window. Bodies see
// the window only through WindowOps, so every command also runs headless.

#include "common/result.h"

#include <filesystem>
#include <string>

namespace vmq {

class TaskPool;
class BlockingPool;
class CredentialStore;

// Receives UI events; the payload is JSON text. Called from any thread.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, std::string payload_json) = 0;
};

// What command bodies may ask of the window. Headless runs pass nullptr.
class WindowOps {
  public:
    virtual ~WindowOps() = default;
    virtual void reveal_main_window() = 0;
};

// The values of this build that bodies need; fixed when the program was built.
struct BuildValues {
    // The running launcher's version, a semantic version.
    std::string version;
    // Base64 of the minisign public key that signs releases; empty: this build has none.
    std::string update_pubkey;
};

struct App {
    std::filesystem::path data_dir;
    // HTTPS origin of the studio site, no trailing slash; the REST base is derived from it.
    std::string site_origin;
    EventSink* events = nullptr;
    WindowOps* window = nullptr;
    TaskPool* tasks = nullptr;
    BlockingPool* blocking = nullptr;
    // Where the account token is kept between runs; none: it is kept nowhere.
    CredentialStore* credentials = nullptr;
    BuildValues build;

    std::string api_base() const { return site_origin + "/wp-json/vmq-launcher/v1"; }
};

// The data folder the shell resolved at start, or "unknown path" when it has none.
// Neither creates nor checks the folder.
Result<std::filesystem::path> resolve_app_data_dir(const App& app);

} // namespace vmq
