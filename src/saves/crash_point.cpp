// Built only into the test variant of the library.
#include "saves/crash_point.h"

#include <atomic>
#include <unistd.h>

namespace vmq::crash_points {
namespace {

std::atomic<unsigned> armed{0};
std::atomic<unsigned> count{0};

} // namespace

void reached() {
    const unsigned step = count.fetch_add(1) + 1;
    if (step == armed.load())
        ::_exit(exit_code);
}

void arm(unsigned step) {
    count.store(0);
    armed.store(step);
}

unsigned passed() {
    return count.load();
}

} // namespace vmq::crash_points
