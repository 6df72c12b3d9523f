#include "stderr_events.h"

#include "json/writer.h"

#include <cstdio>

namespace vmq::run {

void StderrEvents::emit(const std::string& event, std::string payload_json) {
    json::Writer w;
    w.raw('{');
    w.key("event");
    w.string(event);
    w.raw(',');
    w.key("payload");
    std::string line = w.take();
    line += payload_json.empty() ? "null" : payload_json;
    line += "}\n";
    // Events come from any thread; one write per line keeps lines whole.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace vmq::run
