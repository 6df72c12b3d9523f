#pragma once
// Single instance without a session bus, where GApplication would run every start
// as an instance of its own on the same data. The first start of the program
// holds a lock in the user's runtime folder and listens on a socket beside it; a
// later start hands its command line over that socket and ends.

#include "common/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vmq::webview {

// Receives a later start's arguments (its program path first) and working folder
// on the UI thread.
using HandOverHandler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// Held by the running instance for as long as it runs.
class InstanceLock {
  public:
    struct State;
    explicit InstanceLock(std::unique_ptr<State> state);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    std::unique_ptr<State> state_;
};

// The first start of `identifier` for this user gets the lock and takes hand-overs
// from the main loop. A later start hands `args` and its working folder to the
// running instance and gets none. Fails when the running instance cannot be
// reached, or when the lock cannot be taken at all.
Result<std::unique_ptr<InstanceLock>> take_instance_lock(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         HandOverHandler on_hand_over);

} // namespace vmq::webview
