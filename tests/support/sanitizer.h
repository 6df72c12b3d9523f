#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer. Their shadow
// memory takes terabytes of address space up front and grows with the memory the
// work touches, and ASan's red zones and quarantine of freed blocks take memory
// beside the work's: limits of address space and bounds of memory peaks hold only
// without them, and the plain build checks them.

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

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

} // namespace vmq::test
