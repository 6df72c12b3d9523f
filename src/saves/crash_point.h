#pragma once
// Numbered steps of a restore and its recovery at which a test build can end the
// process (see tests/saves). Release builds compile every step away.

#ifdef VMQ_SAVES_CRASH_POINTS

namespace vmq::crash_points {

// Counts one step; ends the process with `_exit(exit_code)` at the armed one.
void reached();
// Arms step `step` (counting from 1) and restarts the count; 0 disarms.
void arm(unsigned step);
// The steps counted since the last arm.
unsigned passed();

inline constexpr int exit_code = 86;

} // namespace vmq::crash_points

#define VMQ_CRASH_POINT() ::vmq::crash_points::reached()

#else

#define VMQ_CRASH_POINT() ((void)0)

#endif
