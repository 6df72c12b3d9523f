#pragma once
// How far the process's resident memory rose during a piece of work, from the
// kernel's own high-water mark (reset when the watch starts), so that a test sees
// every allocation of the work, however short-lived.
// Under AddressSanitizer or ThreadSanitizer (support/sanitizer.h) the rise is
// reported as 0: the process's memory there is the sanitizer's more than the work's.

#include <cstddef>

namespace vmq::test {

class PeakMemory {
  public:
    // Resets the high-water mark to the memory resident now.
    PeakMemory();

    // Bytes by which the peak since the start rose above the memory resident then
    // (0 under a sanitizer).
    std::size_t rise() const;

  private:
    std::size_t start_ = 0;
};

} // namespace vmq::test
