/*
 * Moves the parts into their owner and points the App at them, so the App's pointers are good only
 * while the Runtime lives.
 */
#include "core/runtime.h"

#include <utility>

namespace vmq {

Runtime::Runtime(RuntimeParts parts)
    : credentials_(std::move(parts.credentials)), events_(std::move(parts.events)),
      window_(std::move(parts.window)) {
    app_.data_dir = std::move(parts.data_dir);
    app_.site_origin = std::move(parts.site_origin);
    app_.build = std::move(parts.build);
    // An absent part leaves a null pointer here.
    app_.events = events_.get();
    app_.window = window_.get();
    app_.tasks = &tasks_;
    app_.blocking = &blocking_;
    app_.credentials = credentials_.get();
}

Runtime::WatchersEnd::~WatchersEnd() {
    state.watchers.stop();
}

} // namespace vmq
