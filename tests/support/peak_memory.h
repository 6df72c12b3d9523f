#pragma once
// How far the process's resident memory rose during a piece of work, from the
// kernel's own high-water mark (reset when the watch starts), so that a test sees
// every allocation of the work, however short-lived.

#include <cstddef>

namespace vmq::test {

class PeakMemory {
  public:
    // Resets the high-water mark to the memory resident now.
    PeakMemory();

    // Bytes by which the peak since the start rose above the memory resident then.
    std::size_t rise() const;

  private:
    std::size_t start_ = 0;
};

} // namespace vmq::test
