#pragma once
// The one owner of what a running launcher shares with its command bodies: the
// credential store, the state, the event sink, the window operations, the App
// handle and the two pools. Members go in reverse order of declaration, so the
// pools finish their jobs while everything those jobs use is still alive, and so
// do the threads that watch launched games. The
// window, the headless runner and every test harness build their App through it.

#include "core/app.h"
#include "core/app_state.h"
#include "core/tasks.h"
#include "platform/credentials.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vmq {

struct RuntimeParts {
    std::filesystem::path data_dir;
    std::string site_origin;
    BuildValues build;
    // None: the account token is kept nowhere between runs.
    std::unique_ptr<CredentialStore> credentials;
    // None: events go nowhere.
    std::unique_ptr<EventSink> events;
    // None: a headless run.
    std::unique_ptr<WindowOps> window;
};

class Runtime {
  public:
    explicit Runtime(RuntimeParts parts);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    App& app() { return app_; }
    AppState& state() { return state_; }

  private:
    // The only safe order: whatever a job may touch comes before the pools.
    std::unique_ptr<CredentialStore> credentials_;
    AppState state_;
    std::unique_ptr<EventSink> events_;
    std::unique_ptr<WindowOps> window_;
    App app_;
    // Ends the game watchers after the pools (whose jobs may launch games) and
    // before the App and the state.
    struct WatchersEnd {
        AppState& state;
        ~WatchersEnd();
    };
    WatchersEnd watchers_end_{state_};
    TaskPool tasks_;
    BlockingPool blocking_;
};

} // namespace vmq
