#pragma once
// The App harness of the suites: a Runtime as the launcher builds it, with a
// recording event sink and an in-memory credential store, and a way to call a
// command through dispatch_command and wait for its answer.

#include "common/result.h"
#include "core/runtime.h"
#include "support/fake_credentials.h"
#include "support/recording_events.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vmq::test {

struct HarnessSettings {
    std::string site_origin = "http://127.0.0.1:9";
    // Empty: the data folder is unknown.
    std::filesystem::path data_dir;
    // The running version of the launcher's own build; no update key.
    BuildValues build{"0.8.17", ""};
    // False: the App has no credential store.
    bool credentials = true;
};

class AppHarness {
  public:
    explicit AppHarness(HarnessSettings settings = {});
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    App& app() { return runtime_.app(); }
    AppState& state() { return runtime_.state(); }
    testing::RecordingEventSink& events() { return *events_; }
    // Only with a credential store.
    FakeCredentialStore& credentials() { return *credentials_; }

    // Dispatches the call and waits for its one answer; none when the name is not a
    // command of the table.
    std::optional<Result<std::string>> call(const std::string& name, const std::string& args = "{}",
                                            bool bytes_payload = false);
    // The answer as "ok <json>" or "err <text>"; "not a command" outside the table.
    std::string answer(const std::string& name, const std::string& args = "{}");

  private:
    testing::RecordingEventSink* events_;
    FakeCredentialStore* credentials_;
    Runtime runtime_;
};

} // namespace vmq::test
