#pragma once
// The one loop that drives libcurl's transfers: the site calls, the single
// download and the batch downloads all run their easy handles through a Driver.
//
// It owns what ends a transfer from outside libcurl, in one place: a stop flag set
// from another thread (a cancel or an abandoned call), the calling thread's abort
// flag (quitting), silence for longer than a stall limit, and a deadline. Every
// CURLMcode and CURLcode is checked, and a failure is told in libcurl's own words.
//
// A driver is used from one thread at a time.

#include "api/curl_setup.h"
#include "common/result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vmq::transfer {

using Clock = std::chrono::steady_clock;

// What may end one transfer besides libcurl.
struct Watch {
    // Set from any thread to end the transfer.
    const std::atomic<bool>* stop = nullptr;
    // Nothing received (no header, no body byte) for this long ends it; zero: never.
    std::chrono::milliseconds stall_limit{0};
    // The transfer ends here whatever it is doing.
    std::optional<Clock::time_point> deadline;
};

enum class Ending {
    finished,  // libcurl ended it; `code` says how
    stopped,   // the stop flag or the thread's abort flag
    stalled,   // nothing arrived within the stall limit
    timed_out, // the deadline passed
};

struct Ended {
    CURL* easy = nullptr;
    Ending ending = Ending::finished;
    CURLcode code = CURLE_OK;
    // Why it failed: libcurl's words for a failed transfer, ours for the other
    // endings; empty for a transfer that finished well.
    std::string text;
    // Whether the connection had been made when it ended.
    bool connected = false;
};

// Replaces curl_multi_add_handle for the drivers of the calling thread, so that
// tests can make it fail; null restores libcurl's own.
using AddHandle = CURLMcode (*)(CURLM* multi, CURL* easy);
void set_add_handle_for_testing(AddHandle add);

class Driver {
  public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Starts a transfer; the failure is libcurl's text when it cannot be started.
    // The handle's error buffer belongs to the driver while it runs.
    Result<void> add(CURL* easy, const Watch& watch);

    // Takes a transfer out before it ended; nothing for a handle not in the driver.
    void remove(CURL* easy);

    // Transfers added and not yet answered by wait().
    std::size_t active() const;

    // Moves the transfers on until at least one ends, looking at the stop flags
    // at least every 50 ms, and answers those that ended (already taken out). A
    // failure of the multi handle itself is answered as libcurl's text; the
    // transfers then stay in the driver until removed or the driver goes.
    Result<std::vector<Ended>> wait();

    // One transfer from start to end.
    Result<Ended> run(CURL* easy, const Watch& watch);

  private:
    struct Running;
    Result<void> take_out(Running& running);
    std::vector<Ended> check_watches(bool& any);

    curl::Multi multi_;
    std::vector<std::unique_ptr<Running>> running_;
    Clock::time_point last_check_{};
};

// libcurl's text for a multi handle failure.
std::string multi_error_text(CURLMcode code);

} // namespace vmq::transfer
