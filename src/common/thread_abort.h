#pragma once
// A per-thread abort flag: worker pools point their threads at their quit flag, and
// every transfer made on such a thread (the HTTP client's requests, the engine's
// downloads) ends once it is set, so quitting waits for no reply.

#include <atomic>

namespace vmq {

// Work on the calling thread from now on is abandoned once `flag` is set (nullptr:
// no such flag).
void set_thread_abort(const std::atomic<bool>* flag);

// True once the calling thread's abort flag is set.
bool thread_abandoned();

} // namespace vmq
