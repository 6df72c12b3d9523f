/*
 * Checks how a transfer tracker turns byte counts and phase changes into progress snapshots, and
 * how those become JSON events for an app. Most tracker tests use a clock that moves only when
 * told to, so throttling is exact; one uses the real clock and eight threads to check ordering.
 * The last tests go through an App, with a recording sink and then with none.
 */
#include "engine/progress.h"
#include "support/recording_events.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A hand-driven monotonic clock and the snapshots the tracker sends.
struct Harness {
    // The tracker's callbacks capture this and use now and sent, so both are declared before the
    // tracker, and a Harness must stay where it was built. The fixed start of 1234 ns is what
    // makes the attempt id "1234".
    Clock::time_point now{};
    std::vector<vmq::TransferProgress> sent;
    std::shared_ptr<vmq::TransferTracker> tracker = vmq::start_transfer_attempt(
        [this](const vmq::TransferProgress& p) { sent.push_back(p); }, [this] { return now; },
        std::chrono::system_clock::time_point(std::chrono::nanoseconds(1234)));
};

TEST(TransferTracker, StartsPreparingWithoutAnEvent) {
    Harness h;
    EXPECT_TRUE(h.sent.empty());
    vmq::set_phase(*h.tracker, "verifying");
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (vmq::TransferProgress{"1234", "verifying", 0, std::nullopt}));
}

// Each step: advance the clock, then act; expect whether an event goes out and what it counts.
TEST(TransferTracker, ThrottlesDownloadingEventsTo200Ms) {
    struct Step {
        std::chrono::milliseconds advance;
        const char* action; // "add" (100 bytes) or a phase
        bool sends;
        std::uint64_t transferred;
    };
    // The steps fall at 0, 50, 199, 200, 210, 220, 230 and 240 ms. Bytes held back are delayed,
    // not lost: the 100 added at 230 ms first show in the phase event at 240 ms, which carries
    // 600.
    const Step steps[] = {
        {0ms, "add", true, 100},       // first count after "preparing": at once
        {50ms, "add", false, 200},     // within 200 ms of the last event
        {149ms, "add", false, 300},    // 199 ms since the event
        {1ms, "add", true, 400},       // 200 ms: the held-back bytes appear
        {10ms, "applying", true, 400}, // phase changes always go out
        {10ms, "add", true, 500},      // first count after another phase: at once
        {10ms, "add", false, 600},     {10ms, "verifying", true, 600},
    };
    Harness h;
    for (const Step& s : steps) {
        h.now += s.advance;
        const size_t before = h.sent.size();
        if (std::string(s.action) == "add")
            vmq::add_transferred(*h.tracker, 100);
        else
            vmq::set_phase(*h.tracker, s.action);
        // Comparing with the count before the step catches both a missing event and an extra one.
        ASSERT_EQ(h.sent.size(), before + (s.sends ? 1 : 0))
            << "at " << s.action << " +" << s.advance.count();
        if (s.sends) {
            EXPECT_EQ(h.sent.back().transferred, s.transferred);
            EXPECT_EQ(h.sent.back().phase, std::string(s.action) == "add" ? "downloading" : s.action);
        }
    }
}

TEST(TransferTracker, TotalCountsBytesAlreadyReceived) {
    Harness h;
    vmq::add_transferred(*h.tracker, 300);
    // The argument is what is still to come, so the total becomes 300 + 1000 = 1300. Setting it
    // sends nothing by itself; the next event carries it, which is why a phase change follows
    // before each check.
    vmq::set_transfer_total(*h.tracker, 1000);
    EXPECT_EQ(h.sent.size(), 1u);
    vmq::set_phase(*h.tracker, "verifying");
    EXPECT_EQ(h.sent.back().transfer_total, 1300u);
    vmq::set_transfer_total(*h.tracker, std::nullopt);
    vmq::set_phase(*h.tracker, "finalizing");
    EXPECT_EQ(h.sent.back().transfer_total, std::nullopt);
}

// Downloads of one attempt count from many threads; the pages must never see the count go back.
TEST(TransferTracker, EventsNeverShowFewerBytes) {
    // The callback appends without a lock, so this test relies on the tracker delivering snapshots
    // one at a time, even when several threads are counting.
    std::vector<std::uint64_t> seen;
    auto tracker = vmq::start_transfer_attempt(
        [&](const vmq::TransferProgress& p) { seen.push_back(p.transferred); }, [] { return Clock::now(); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                vmq::add_transferred(*tracker, 1);
                // Each phase change makes the next count go out at once, so events keep flowing
                // instead of being throttled to one every 200 ms.
                if (i % 100 == 0)
                    vmq::set_phase(*tracker, "verifying");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // The last counts may have been held back by the throttle. A phase change after the joins
    // forces out the final sum, 8 threads times 2000 bytes = 16000.
    vmq::set_phase(*tracker, "finalizing");
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 16000u);
}

TEST(ProgressEvents, PayloadsAreExact) {
    vmq::testing::RecordingEventSink sink;
    vmq::App app;
    app.events = &sink;

    vmq::emit_install_progress({&app, "my-game", "pc"}, 10, 20, "Downloading…");
    auto tracker = vmq::new_install_tracker(app, "my-game", "pc");
    vmq::add_transferred(*tracker, 7);
    // Seven bytes are already counted, so 3 more make the transferTotal of 10 in the last payload.
    // The call adds no event, which leaves three in all.
    vmq::set_transfer_total(*tracker, 3);
    vmq::set_phase(*tracker, "verifying");

    const auto events = sink.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, "install-progress");
    EXPECT_EQ(events[0].payload_json,
              R"({"slug":"my-game","platform":"pc","done":10,"total":20,"label":"Downloading…"})");
    // No start time is fixed for this tracker, so the expected id is read from it.
    const std::string id = tracker->attempt_id;
    EXPECT_EQ(events[1].event, "install-transfer");
    EXPECT_EQ(events[1].payload_json, R"({"attemptId":")" + id +
                                          R"(","phase":"downloading","platform":"pc","slug":"my-game",)"
                                          R"("transferTotal":null,"transferred":7})");
    EXPECT_EQ(events[2].payload_json, R"({"attemptId":")" + id +
                                          R"(","phase":"verifying","platform":"pc","slug":"my-game",)"
                                          R"("transferTotal":10,"transferred":7})");
}

TEST(ProgressEvents, NoSinkIsNotAnError) {
    vmq::App app;
    vmq::emit_install_progress({&app, "g", "pc"}, 1, 1, "");
    // Here the context has no App at all, whereas the call above has an App without a sink. Both
    // must return quietly.
    vmq::emit_install_progress({}, 1, 1, "");
    auto tracker = vmq::new_install_tracker(app, "g", "pc");
    vmq::set_phase(*tracker, "finalizing");
    SUCCEED();
}

} // namespace
