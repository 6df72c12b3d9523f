/*
 * Builds the Runtime's parts from the test settings and turns the callback of dispatch_command
 * into a plain return value. The Runtime owns the sink and the store; the harness keeps raw
 * pointers to them, valid while runtime_ lives.
 */
#include "support/app_harness.h"

#include "app/command.h"

#include <future>
#include <memory>
#include <utility>

namespace vmq::test {
namespace {

RuntimeParts harness_parts(HarnessSettings settings, testing::RecordingEventSink*& events,
                           FakeCredentialStore*& credentials) {
    RuntimeParts parts;
    parts.data_dir = std::move(settings.data_dir);
    parts.site_origin = std::move(settings.site_origin);
    parts.build = std::move(settings.build);
    auto sink = std::make_unique<testing::RecordingEventSink>();
    events = sink.get();
    parts.events = std::move(sink);
    // Stays null when the settings ask for no store.
    credentials = nullptr;
    if (settings.credentials) {
        auto store = std::make_unique<FakeCredentialStore>();
        credentials = store.get();
        parts.credentials = std::move(store);
    }
    return parts;
}

} // namespace

// harness_parts fills both pointers while runtime_ is being initialised, which works because they
// are declared before it.
AppHarness::AppHarness(HarnessSettings settings)
    : runtime_(harness_parts(std::move(settings), events_, credentials_)) {}

std::optional<Result<std::string>> AppHarness::call(const std::string& name, const std::string& args,
                                                    bool bytes_payload) {
    // Shared because a promise cannot be copied, while the callback may have to be. It takes one
    // answer; a second set_value would throw.
    auto answered = std::make_shared<std::promise<Result<std::string>>>();
    auto answer = answered->get_future();
    CommandCall call{name, args, [answered](Result<std::string> r) { answered->set_value(std::move(r)); },
                     bytes_payload};
    if (!dispatch_command(app(), state(), std::move(call)))
        return std::nullopt;
    return answer.get();
}

std::string AppHarness::answer(const std::string& name, const std::string& args) {
    std::optional<Result<std::string>> r = call(name, args);
    if (!r)
        return "not a command";
    return r->ok() ? "ok " + r->value() : "err " + r->error();
}

} // namespace vmq::test
