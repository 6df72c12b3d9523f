#include "core/runtime.h"

#include <chrono>
#include <thread>
#include <utility>

namespace vmq {

Runtime::Runtime(RuntimeParts parts)
    : credentials_(std::move(parts.credentials)), events_(std::move(parts.events)),
      window_(std::move(parts.window)) {
    app_.data_dir = std::move(parts.data_dir);
    app_.site_origin = std::move(parts.site_origin);
    app_.build = std::move(parts.build);
    app_.events = events_.get();
    app_.window = window_.get();
    app_.tasks = &tasks_;
    app_.blocking = &blocking_;
    app_.credentials = credentials_.get();
}

Runtime::WatchersEnd::~WatchersEnd() {
    state.watchers.closing.store(true);
    // A watcher looks at the flag at least every few hundred milliseconds.
    while (state.watchers.running.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace vmq
