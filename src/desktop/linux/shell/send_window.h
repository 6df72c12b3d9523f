#pragma once
// How many bytes of scheme answers a web view may have in flight: handed to WebKit
// and not yet known to have left the launcher. WebKit passes every piece it reads
// from an answer's stream on to the web process at once, and what the web process
// has not yet taken waits in the launcher's own message queue, unbounded. So the
// answers' streams give WebKit bytes only while the window is open, and the window
// learns what has left from probes: a message sent to the page behind the pieces.
// The web process handles the view's messages in the order they were sent, so once
// a probe's reply is back, every piece handed out before it is out of the launcher.
// Only this view's answers' bytes close the window; nothing else (the process's
// memory, the time a stream has waited) holds a stream back. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>

namespace vmq::webview {

class SendWindow : public std::enable_shared_from_this<SendWindow> {
  public:
    // Sends a probe behind everything handed out so far, and calls `arrived` once
    // the web process has handled it, or once it never will (the page is gone,
    // and its queue with it).
    using Probe = std::function<void(std::function<void()> arrived)>;

    SendWindow(std::uint64_t budget, Probe probe);
    SendWindow(const SendWindow&) = delete;
    SendWindow& operator=(const SendWindow&) = delete;

    // Whether a stream may hand out more now: fewer than `budget` bytes in flight.
    bool open();
    // Records `n` bytes handed to WebKit; probes after every quarter of the budget.
    void handed(std::uint64_t n);
    std::uint64_t in_flight() const { return handed_ - arrived_; }

  private:
    void probe();

    const std::uint64_t budget_;
    const std::uint64_t probe_step_;
    const Probe probe_;
    std::uint64_t handed_ = 0;
    // Everything handed out up to here has left the launcher.
    std::uint64_t arrived_ = 0;
    // What the last probe sent covers.
    std::uint64_t probed_ = 0;
};

} // namespace vmq::webview
