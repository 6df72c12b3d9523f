#pragma once
// Texts of operating-system errors, worded the same way wherever the launcher
// reports a failed open, read, write or rename; and of caught exceptions.

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace vmq {

// "No such file or directory (os error 2)" for errno 2.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// What a caught exception tells a member. A failed allocation says what was too
// large (`what`, e.g. "the patch for game/a.rpa") instead of the library's
// "std::bad_alloc"; any other exception gives its own message.
std::string exception_text(const std::exception& e, std::string_view what);

} // namespace vmq
