#pragma once
// A deadline of a test's own for a call that the fake site holds: when the call
// has not ended by then (its stall limit or cancel did not work), the site lets
// every held request go, so that the call ends and the test fails on what it
// got, instead of waiting for the test runner's time-out.

#include "fake_site/fake_site.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace vmq::test {

class Watchdog {
  public:
    Watchdog(FakeSite& site, std::chrono::seconds limit)
        : thread_([this, &site, limit] {
              const auto end = std::chrono::steady_clock::now() + limit;
              while (!done_ && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              fired_ = !done_;
              // Also at the end of a test that kept the site holding a request.
              site.release();
          }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Whether the deadline passed and the site was made to let go.
    bool fired() const { return fired_; }

  private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

} // namespace vmq::test
