/*
 * Holds one borrowed flag pointer per thread; the flag must outlive its use there, as
 * thread_abandoned reads through the pointer.
 */
#include "common/thread_abort.h"

namespace vmq {
namespace {

thread_local const std::atomic<bool>* thread_abort = nullptr;

} // namespace

void set_thread_abort(const std::atomic<bool>* flag) {
    thread_abort = flag;
}

bool thread_abandoned() {
    return thread_abort && thread_abort->load();
}

} // namespace vmq
