#pragma once
// Whether this build runs under AddressSanitizer. Its shadow memory takes terabytes
// of address space up front, and red zones and a quarantine of freed blocks take
// memory beside the work's: limits of address space and bounds of memory peaks
// hold only without it, and the plain build checks them.

namespace vmq::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace vmq::test
